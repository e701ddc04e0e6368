// encryptSsoPassword beside OpenSSL's own SM2 encryption (EVP_PKEY_encrypt) of the same password under the
// same key. Both do two scalar multiplications; the ratio of their times is the figure to watch.
// Baseline: OpenSSL's SM2 encryption. Target: ratio_to_openssl at most 1.5.
#include "app/accounts/school_web/sm2_password.h"
#include "testing/campus/sm2_key_pair.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

namespace {

const zota::testing::campus::Sm2KeyPair& keyPair() {
  static const zota::testing::campus::Sm2KeyPair pair;
  return pair;
}

const QString kPassword = QStringLiteral("Campus-Passw0rd-2024");

void BM_EncryptSsoPassword(benchmark::State& state) {
  const QString key = keyPair().publicKeyHex();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(zota::encryptSsoPassword(kPassword, key));
  state.SetItemsProcessed(state.iterations());
  zota::testing::reportRatioToBaseline(state, "ratio_to_openssl", clock.secondsPerIteration(state), "sm2_openssl", 1.5);
}

void BM_OpenSslSm2Encrypt(benchmark::State& state) {
  const QByteArray plain = kPassword.toUtf8();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(keyPair().encryptWithOpenSsl(plain));
  state.SetItemsProcessed(state.iterations());
  zota::testing::baselineSeconds()["sm2_openssl"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_OpenSslSm2Encrypt);
BENCHMARK(BM_EncryptSsoPassword);

}  // namespace
