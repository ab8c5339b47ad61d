#pragma once

namespace Tessra {

// The density-estimation kernels of the photon map ("gi.photons.filter"), each normalised so that
// its integral over the disc of radius r (over the whole plane for the Gaussian) is r^2; the
// estimate divides by r^2 once. Weight of a photon at distance d <= r from the shading point:
//   0 Constant      1 / pi
//   1 Linear        (r - d) x (3 / pi) / r
//   2 Epanechnikov  (1 - t^2) x 2 / pi,      t = d / r
//   3 Biweight      (1 - t^2)^2 x 3 / pi
//   4 Gaussian      exp(-t^2 / 2) / (2 pi)
// Any other kernel throws STOP.
float photonKernelWeight(unsigned int kernel, float distance, float radius);

} // namespace Tessra
