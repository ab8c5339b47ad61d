/*
 * Checks the reflectance of the Fresnel shader against known values and an independent formula,
 * then its XML export. The shader is driven by its index and the cosine of incidence alone, so no
 * scene is needed; an index below 1 stands for light coming from the denser side.
 */
#include "renderer/shaders/FresnelShader.h"

#include "base/xml/XmlWriterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tessra;

namespace {

// The unpolarised Fresnel reflectance from the angles of incidence and refraction, in double.
double referenceReflectance(double const ior, double const cosine) {
    // Snell's law gives the sine of refraction. At 1 or more there is no refracted ray, and
    // returning early keeps the root below from taking a negative number.
    double const sinT = std::sqrt(1.0 - cosine * cosine) / ior;
    if (sinT >= 1.0) {
        return 1.0;
    }
    double const cosT = std::sqrt(1.0 - sinT * sinT);
    double const rs = (cosine - ior * cosT) / (cosine + ior * cosT);
    double const rp = (cosT - ior * cosine) / (ior * cosine + cosT);
    return 0.5 * (rs * rs + rp * rp);
}

} // namespace

TEST(FresnelShaderTest, ReflectanceFollowsTheFresnelEquations) {
    struct Case {
        float ior;
        float cosine;
        float expected;
    };
    // At normal incidence the value is ((ior - 1) / (ior + 1))^2: for 1.5 that is (0.5 / 2.5)^2 =
    // 0.04, and the reciprocal index gives the same.
    const std::vector<Case> cases = {
        {1.5f, 1.f, 0.04f},
        {1.33f, 1.f, float((0.33 / 2.33) * (0.33 / 2.33))},
        {1.f, 0.3f, 0.f},
        // Grazing incidence reflects everything.
        {1.5f, 0.f, 1.f},
        // From the denser side, at normal incidence, the same 4 %.
        {1.f / 1.5f, 1.f, 0.04f},
    };
    for (Case const& c : cases) {
        FresnelShader shader;
        shader.ior = c.ior;
        EXPECT_NEAR(shader.eval(c.cosine), c.expected, 1e-6f) << "ior " << c.ior << ", cosine " << c.cosine;
    }
    for (float const ior : {1.2f, 1.5f, 2.4f, 0.8f}) {
        FresnelShader shader;
        shader.ior = ior;
        float previous = 0.f;
        // The cosine falls from 1 towards 0, so each value must be at least the one before, less a
        // small slack for rounding.
        for (float cosine = 1.f; cosine >= 0.f; cosine -= 0.05f) {
            float const value = shader.eval(cosine);
            EXPECT_NEAR(value, referenceReflectance(ior, cosine), 1e-5) << "ior " << ior << ", cosine " << cosine;
            EXPECT_GE(value, previous - 1e-6f) << "reflectance rises towards grazing";
            EXPECT_LE(value, 1.f);
            previous = value;
        }
    }
}

TEST(FresnelShaderTest, BelowTheCriticalAngleFromTheDenserSideReflectsTotally) {
    FresnelShader shader;
    shader.ior = 1.f / 1.5f;
    // Critical cosine: sqrt(1 - (1/1.5)^2) = 0.745.
    for (float const cosine : {0.7f, 0.5f, 0.1f, 0.f}) {
        // Exactly 1, not merely close: total reflection is a case of its own and not the outcome
        // of the formula.
        EXPECT_EQ(shader.eval(cosine), 1.f) << cosine;
    }
    EXPECT_LT(shader.eval(0.76f), 1.f);
}

TEST(FresnelShaderTest, ExportWritesTheClassAndAlwaysTheIndex) {
    struct Case {
        float ior;
        wchar_t const* expected;
    };
    const std::vector<Case> cases = {
        {1.5f, L"<map class=\"Fresnel\"><ior>1.5</ior></map>"},
        // Even the neutral index is written.
        {1.f, L"<map class=\"Fresnel\"><ior>1</ior></map>"},
        {2.25f, L"<map class=\"Fresnel\"><ior>2.25</ior></map>"},
    };
    for (Case const& c : cases) {
        FresnelShader shader;
        shader.ior = c.ior;
        XmlWriterNode node("map", "");
        shader.exportMap(node);
        String const text = node.toString(false);
        // Built with the explicit length, so the comparison covers the whole text and not just the
        // part before a zero character.
        EXPECT_EQ(std::wstring(text.wideStr(), std::size_t(text.length())), c.expected);
    }
}
