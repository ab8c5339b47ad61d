/*
 * Samples lights by way of a cut through the light tree that is cached per shading point. init
 * reads the settings and builds the tree; after that, both sampling and probability queries obtain
 * their cut from availableCut, which builds it on first use. Because both evaluate
 * selectionProbability on that cut, the probability reported for a light agrees with the one used
 * while sampling.
 */
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"

#include "renderer/directLighting/ChosenLightSamples.h"
#include "renderer/lights/Light.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace Tessra {

static_assert(sizeof(LightCut) <= CachedLights::LIGHT_CUT_BYTES && alignof(LightCut) <= 16,
              "the light cut must fit its room in CachedLights");
// The cut is constructed inside raw bytes of CachedLights and no destructor is called on it here,
// so it must not need one.
static_assert(std::is_trivially_destructible_v<LightCut>);

bool HierarchicalDirectSolver::init(LightList const& lights) {
    // The settings must be read first because the tree build takes them.
    mSettings = LightCutSettings::read(mParts);
    mTree.build(lights, mSettings, &mParts);
    return true;
}

void HierarchicalDirectSolver::findCut(float const time, Pos const& position, Dir const& normal,
                                       ShadingPtType const type, LightCut& cut,
                                       Stack<Stack<LightCut::CutCluster>>*) const {
    cut.start(mTree.root, time, position, normal, type, &mSettings, mTree.envNodes, mTree.envNodeCount);
    cut.refineToSettings();
    cut.prepareToSample();
}

LightCut& HierarchicalDirectSolver::availableCut(float const time, Pos const& position, Dir const& normal,
                                                 ShadingPtType const type, CachedLights& cached) const {
    // cutValid says only that the bytes hold a constructed LightCut; isPrepared says whether it is
    // ready to sample. A prepared cut is returned without comparing time, position, normal or
    // type, so one CachedLights must not be shared between different points.
    if (!cached.cutValid) {
        LightCut* const fresh = new (cached.lightCut) LightCut;
        cached.cutValid = true;
        findCut(time, position, normal, type, *fresh, nullptr);
        return *fresh;
    }
    LightCut& cut = *std::launder(reinterpret_cast<LightCut*>(cached.lightCut));
    if (!cut.isPrepared()) {
        findCut(time, position, normal, type, cut, nullptr);
    }
    return cut;
}

float HierarchicalDirectSolver::selectionProbability(LightTreeNode const& leaf, LightCut const& cut) const noexcept {
    LightCut::CutCluster const* const cluster = cut.findCluster(&leaf);
    if (cluster == nullptr) {
        return 0.f;
    }
    float const clusterProbability = cut.clusterProbability(cluster->position);
    LightTreeNode const& node = *cluster->node;
    // A cluster that is a single leaf has no choice left inside it, so the share is 1.
    if (node.isLeaf()) {
        return clusterProbability;
    }
    // With fracLocal 0.5, leaf flux 2, invFlux 0.125, estimate 0.1 and invEstimateLocal 2, the
    // share is (0.125 + 0.1) * 2 = 0.45; a cluster probability of 0.4 then gives 0.18.
    float const share = (mSettings.fracLocal * leaf.flux * node.invFlux + leaf.estimate) * node.invEstimateLocal;
    return clusterProbability * share;
}

float HierarchicalDirectSolver::lightSelectionProb(float const time, Pos const& position, Dir const& normal,
                                                   ShadingPtType const type, Abstract::Light const* const light,
                                                   CachedLights& cached) const {
    LightTreeNode const* const leaf = mTree.leafOf(light);
    if (leaf == nullptr) {
        return 0.f;
    }
    return selectionProbability(*leaf, availableCut(time, position, normal, type, cached));
}

int HierarchicalDirectSolver::getLightSamples(LightContext const& context, int const count,
                                              CachedLights& cached) const {
    // A null root alone does not end the call, since environment nodes are kept apart from it and
    // can still be sampled.
    if (count <= 0 || (mTree.root == nullptr && mTree.envNodeCount == 0)) {
        return 0;
    }
    LightCut const& cut =
        availableCut(context.time, context.position, context.normal, context.pointType, cached);
    float const last = cut.lastCdf();
    // Written as a negation so that a NaN total is rejected along with zero.
    if (!(last > 0.f)) {
        return 0;
    }
    // Bounds the writes to `chosen`; context.randoms must supply at least this many entries.
    int const picks = std::min(count, MAX_LIGHT_SAMPLES);
    MyLightSample chosen[MAX_LIGHT_SAMPLES];
    for (int i = 0; i < picks; ++i) {
        float u0 = context.randoms[i].x;
        float const x = context.randoms[i].y * last;
        int const k = cut.positionOf(x);
        float const low = k > 0 ? cut.cdf[k - 1] : 0.f;
        // Stretches x's place within the chosen interval back to a fresh random number. With cdf
        // 0.2, 0.6, 0.8 and y = 0.5, x is 0.4; for k = 1 this gives (0.4 - 0.2) / (0.6 - 0.2) =
        // 0.5.
        float const u1 = std::min(RESCALED_RANDOM_MAX, (x - low) / (cut.cdf[k] - low));
        LightCut::CutCluster const& cluster = cut.clusters[cut.heap[k].cluster];
        LightTreeNode const* const leaf = cluster.sampleLeaf(mSettings.fracLocal, u0).first;
        chosen[i] = {u0, u1, int(leaf->id)};
    }
    return sampleChosenLights(
        context, chosen, picks, [this](int const id) { return mTree.nodeById(id)->light; },
        [this, &cut](int const id) { return selectionProbability(*mTree.nodeById(id), cut); });
}

} // namespace Tessra
