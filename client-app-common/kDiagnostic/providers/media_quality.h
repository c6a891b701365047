// The voice-call quality estimate of a measured path: the simplified E-model network monitors
// use. EL = RTT + 2 * jitter + 10 ms; R = 93.2 - EL / 40 below EL 160, else 93.2 - (EL - 120)
// / 10; R -= 2.5 per percent of loss; MOS = 1 + 0.035 R + 7e-6 R (R - 60) (100 - R), 1 below R
// 0 and 4.5 above R 100. It is an estimate of a voice call on this path, not a measurement.
//
// Thread-safety: pure functions; any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_QUALITY_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_QUALITY_H_

namespace diagnostic {

struct CallQuality {
  double r = 0;
  double mos = 1;
  const char* band = "bad";  // "good" (R >= 80), "fair" (70..80), "poor" (60..70), "bad"
};

// `rtt_ms` and `jitter_ms` in milliseconds, `loss_percent` 0..100.
CallQuality EstimateCallQuality(double rtt_ms, double jitter_ms, double loss_percent);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_QUALITY_H_
