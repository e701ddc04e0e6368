// encryptSsoPassword beside OpenSSL's own SM2 encryption (EVP_PKEY_encrypt) of the same password under the
// same key. Both do two scalar multiplications; the ratio of their times is the figure to watch.
#include "app/accounts/school_web/sm2_password.h"
#include "testing/campus/sm2_key_pair.h"

#include <benchmark/benchmark.h>

namespace {

const zota::testing::campus::Sm2KeyPair& keyPair() {
  static const zota::testing::campus::Sm2KeyPair pair;
  return pair;
}

const QString kPassword = QStringLiteral("Campus-Passw0rd-2024");

void BM_EncryptSsoPassword(benchmark::State& state) {
  const QString key = keyPair().publicKeyHex();
  for (auto _ : state) benchmark::DoNotOptimize(zota::encryptSsoPassword(kPassword, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptSsoPassword);

void BM_OpenSslSm2Encrypt(benchmark::State& state) {
  const QByteArray plain = kPassword.toUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(keyPair().encryptWithOpenSsl(plain));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslSm2Encrypt);

}  // namespace
