/*
 * Wraps libgcrypt's Ed25519 calls, passing keys, messages and signatures as S-expressions. Each
 * public function sets the library up on first use, builds its expressions in owning holders and
 * copies results into fixed-size arrays. Verification answers bad input and library errors with
 * false, while key generation, derivation and signing throw. The message limit and the 32-byte
 * halves of a signature are handled alike in signing and verifying, so what one produces the other
 * can read.
 */
#include "install_helper/common/ed25519.h"

#include <gcrypt.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace palisor::runtime::internal {

namespace {

// The library needs this before its first use; a failed version check leaves it unusable.
bool InitializeLibrary()
{
    // A function-local static runs this once, even when threads arrive together, and keeps the
    // result: a failed check is not retried within the process.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        // Has to come before initialisation is declared finished, which closes the setup phase.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

bool IsResourceExhaustion(gcry_error_t error)
{
    // A gcry_error_t also encodes which component raised it; gcry_err_code strips that, so the
    // comparison holds for any source.
    return gcry_err_code(error) == GPG_ERR_ENOMEM;
}

// Owns one S-expression and releases it on every exit, exceptions included. Copying is disabled
// because two holders would release the same value twice. Pass out() to a library call only while
// the holder is empty, since overwriting a held value would leak it.
class Sexp {
public:
    Sexp() = default;
    ~Sexp()
    {
        if (m_value)
            gcry_sexp_release(m_value);
    }
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    gcry_sexp_t* out() { return &m_value; }
    gcry_sexp_t get() const { return m_value; }

private:
    gcry_sexp_t m_value = nullptr;
};

void RequireLibrary()
{
    if (!InitializeLibrary())
        throw std::runtime_error("libgcrypt cannot be initialised");
}

void ThrowOnError(gcry_error_t error, const char* what)
{
    if (!error)
        return;
    if (IsResourceExhaustion(error))
        throw std::bad_alloc();
    throw std::runtime_error(std::string(what) + ": " + gcry_strerror(error));
}

bool BuildPrivateKey(Sexp& key, const Ed25519Seed& seed)
{
    // Each %b consumes an int length and then a pointer, hence the cast from size_t.
    return gcry_sexp_build(key.out(), nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
               static_cast<int>(seed.size()), seed.data()) == 0;
}

// The bytes of one token's value inside an S-expression, e.g. "r" of a signature.
bool CopyToken(gcry_sexp_t list, const char* name, std::uint8_t* out, std::size_t size)
{
    // The token is a new object that this function must release. The data pointer points into it,
    // so the copy has to happen before the release.
    gcry_sexp_t token = gcry_sexp_find_token(list, name, 0);
    if (!token)
        return false;
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(token, 1, &length);
    // Only an exact length is accepted; a shorter value is neither padded nor partly copied.
    const bool ok = data && length == size;
    if (ok)
        std::memcpy(out, data, size);
    gcry_sexp_release(token);
    return ok;
}

// An empty view may carry no pointer at all; the builder wants one.
const char* MessageBytes(std::string_view message)
{
    return message.empty() ? "" : message.data();
}

// libgcrypt 1.10 aborts the whole process ("mulm_25519: different sizes") when a public key's y
// coordinate fits in three 64-bit limbs. No generated key has 64 leading zero bits (odds of 2^-64),
// so such a key is refused here and the check stays a verdict.
bool HasEmptyTopLimb(std::span<const std::uint8_t> publicKey)
{
    // The key is little-endian, so bytes 24 to 31 are the top limb. The highest bit of byte 31 is
    // the sign of x, not part of y, and is masked off: with bytes 24 to 30 zero, a last byte of
    // 0x80 still counts as empty, while 0x01 does not.
    for (std::size_t i = 24; i < 31; ++i)
        if (publicKey[i] != 0)
            return false;
    return (publicKey[31] & 0x7F) == 0;
}

}  // namespace

bool VerifyEd25519(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> publicKey,
    std::string_view message)
{
    // The order matters: HasEmptyTopLimb indexes up to byte 31, so the key length is tested first.
    // The message limit also keeps the int cast below within range.
    if (signature.size() != 64 || publicKey.size() != 32 || message.size() > kMaxEd25519MessageBytes ||
        HasEmptyTopLimb(publicKey) || !InitializeLibrary())
        return false;
    Sexp key;
    Sexp data;
    Sexp value;
    // The first error is carried through the remaining steps, so verification runs only when all
    // three expressions were built.
    gcry_error_t error = gcry_sexp_build(key.out(), nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
        static_cast<int>(publicKey.size()), publicKey.data());
    if (!error)
        error = gcry_sexp_build(data.out(), nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
            static_cast<int>(message.size()), MessageBytes(message));
    if (!error)
        error = gcry_sexp_build(value.out(), nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
            signature.data() + 32);
    if (!error)
        error = gcry_pk_verify(value.get(), data.get(), key.get());
    // Lack of memory says nothing about the signature, so it must not come back as a false
    // verdict.
    if (error && IsResourceExhaustion(error))
        throw std::bad_alloc();
    return !error;
}

Ed25519Seed GenerateEd25519Seed()
{
    RequireLibrary();
    Ed25519Seed seed;
    // Any 32 bytes form a usable seed, because Ed25519 hashes the seed to obtain the secret
    // scalar; no retry or range check is needed.
    gcry_randomize(seed.data(), seed.size(), GCRY_STRONG_RANDOM);
    return seed;
}

Ed25519PublicKey Ed25519PublicKeyOf(const Ed25519Seed& seed)
{
    RequireLibrary();
    Sexp key;
    if (!BuildPrivateKey(key, seed))
        throw std::runtime_error("Ed25519 private key cannot be built");
    gcry_ctx_t context = nullptr;
    ThrowOnError(gcry_mpi_ec_new(&context, key.get(), nullptr), "Ed25519 context");
    // Asks for the public point in its encoded EdDSA form. The final 1 requests a copy, which is
    // why the context can be released before the point is read.
    gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
    gcry_ctx_release(context);
    if (!point)
        throw std::runtime_error("Ed25519 public key cannot be derived");
    unsigned int bits = 0;
    const void* bytes = gcry_mpi_get_opaque(point, &bits);
    Ed25519PublicKey publicKey{};
    // The length is counted in bits: 256 bits are the 32 bytes of the array.
    const bool ok = bytes && bits == 256;
    if (ok)
        std::memcpy(publicKey.data(), bytes, publicKey.size());
    // Released before the failure is thrown, so the point is not leaked on that path.
    gcry_mpi_release(point);
    if (!ok)
        throw std::runtime_error("Ed25519 public key has an unexpected form");
    return publicKey;
}

Ed25519Signature SignEd25519(const Ed25519Seed& seed, std::string_view message)
{
    RequireLibrary();
    // Checked before the length is cast to int; verification refuses the same lengths with false.
    if (message.size() > kMaxEd25519MessageBytes)
        throw std::runtime_error("Ed25519 message is too long for libgcrypt");
    Sexp key;
    Sexp data;
    Sexp result;
    if (!BuildPrivateKey(key, seed))
        throw std::runtime_error("Ed25519 private key cannot be built");
    ThrowOnError(gcry_sexp_build(data.out(), nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                     static_cast<int>(message.size()), MessageBytes(message)),
        "Ed25519 message");
    ThrowOnError(gcry_pk_sign(result.out(), data.get(), key.get()), "Ed25519 signing");
    Ed25519Signature signature{};
    // R fills bytes 0 to 31 and S bytes 32 to 63, the same split VerifyEd25519 uses.
    if (!CopyToken(result.get(), "r", signature.data(), 32) || !CopyToken(result.get(), "s", signature.data() + 32, 32))
        throw std::runtime_error("Ed25519 signature has an unexpected form");
    return signature;
}

}  // namespace palisor::runtime::internal
