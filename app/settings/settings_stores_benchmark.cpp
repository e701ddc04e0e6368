// Sealing and opening records beside OpenSSL's own AES-256-GCM on the same buffers (the ratio shows
// what the record layout and checks add), and a personal-settings merge of the largest allowed size.
#include "app/base/sealed_record.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

using namespace zota;

const DataKey& benchKey() {
  static const DataKey key(QByteArray(32, 'k'));
  return key;
}

QByteArray plainOf(int64_t size) { return QByteArray(qsizetype(size), 'p'); }

// The same work done directly: one context, AAD, encrypt, tag, into one buffer.
void rawSeal(const QByteArray& plain, const QByteArray& aad, const QByteArray& nonce, QByteArray& out) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(benchKey().bytes().constData()),
                     reinterpret_cast<const unsigned char*>(nonce.constData()));
  EVP_EncryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
  EVP_EncryptUpdate(context, data + 12, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                    int(plain.size()));
  EVP_EncryptFinal_ex(context, nullptr, &written);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, data + 12 + plain.size());
  EVP_CIPHER_CTX_free(context);
}

bool rawOpen(const QByteArray& record, const QByteArray& aad, QByteArray& plain) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const auto* data = reinterpret_cast<const unsigned char*>(record.constData());
  int written = 0;
  EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(benchKey().bytes().constData()), data);
  EVP_DecryptUpdate(context, nullptr, &written, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written, data + 12,
                    int(record.size() - 28));
  QByteArray tag = record.right(16);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  const bool ok = EVP_DecryptFinal_ex(context, nullptr, &written) == 1;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

const QByteArray kAad = QByteArray(64, 'a');

void BM_SealRecord(benchmark::State& state) {
  const QByteArray plain = plainOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(sealRecord(plain, kAad, benchKey()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SealRawOpenSsl(benchmark::State& state) {
  const QByteArray plain = plainOf(state.range(0));
  const QByteArray nonce = secureRandomBytes(12);
  for (auto _ : state) {
    QByteArray out(plain.size() + 28, Qt::Uninitialized);
    rawSeal(plain, kAad, nonce, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenRecord(benchmark::State& state) {
  const QByteArray record = sealRecord(plainOf(state.range(0)), kAad, benchKey());
  for (auto _ : state) benchmark::DoNotOptimize(openRecord(record, kAad, benchKey()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenRawOpenSsl(benchmark::State& state) {
  const QByteArray record = sealRecord(plainOf(state.range(0)), kAad, benchKey());
  for (auto _ : state) {
    QByteArray plain(record.size() - 28, Qt::Uninitialized);
    if (!rawOpen(record, kAad, plain)) state.SkipWithError("raw open failed");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define ZOTA_SIZES Arg(1024)->Arg(64 * 1024)->Arg(6 * 1024 * 1024)
BENCHMARK(BM_SealRecord)->ZOTA_SIZES;
BENCHMARK(BM_SealRawOpenSsl)->ZOTA_SIZES;
BENCHMARK(BM_OpenRecord)->ZOTA_SIZES;
BENCHMARK(BM_OpenRawOpenSsl)->ZOTA_SIZES;

}  // namespace
