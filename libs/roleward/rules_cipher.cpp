/*
 * Turns rules text into ciphertext and back through one routine, Run, which both public functions
 * call with a direction flag. Run derives the key and the starting chain value from the
 * passphrase, processes the whole blocks in one pass and then the tail. OpenSSL failures are
 * thrown as std::runtime_error.
 */
#include "libs/roleward/rules_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace roleward {
namespace {

constexpr size_t kBlock = 16;

using Block = std::array<unsigned char, kBlock>;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

class Key {
public:
    explicit Key(std::string_view passphrase) {
        unsigned int len = 0;
        // The digest fills the first 20 of the 24 bytes; the last four keep the zeros of the
        // initializer.
        if (!EVP_Digest(passphrase.data(), passphrase.size(), bytes_.data(), &len, EVP_sha1(), nullptr) || len != 20)
            throw std::runtime_error("SHA-1 failed");
    }
    // Wipes the key when Run ends, also when it ends by an exception.
    ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, 24> bytes_{};  // digest and four zero bytes
};

Ctx NewCtx(const EVP_CIPHER* cipher, const Key& key, const unsigned char* iv, bool encrypt) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    // With padding on, decryption would hold back the last block and the length check in Run would
    // fail.
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), 0))
        throw std::runtime_error("AES initialisation failed");
    return ctx;
}

// Encryption of one block with the bare cipher.
Block EncryptBlock(const Key& key, const unsigned char* in) {
    Ctx ctx = NewCtx(EVP_aes_192_ecb(), key, nullptr, true);
    Block out;
    int len = 0;
    if (!EVP_CipherUpdate(ctx.get(), out.data(), &len, in, kBlock) || len != kBlock)
        throw std::runtime_error("AES failed");
    return out;
}

std::string Run(std::string_view passphrase, std::string_view in, bool encrypt) {
    Key key(passphrase);
    const Block zero{};
    Block chain = EncryptBlock(key, zero.data());
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    std::string out(in.size(), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());

    // For 37 bytes, 32 go through CBC and 5 are left for the tail. Empty input skips both branches
    // and gives an empty result.
    size_t whole = in.size() - in.size() % kBlock;
    if (whole > 0) {
        Ctx ctx = NewCtx(EVP_aes_192_cbc(), key, chain.data(), encrypt);
        int len = 0;
        if (!EVP_CipherUpdate(ctx.get(), dst, &len, src, static_cast<int>(whole)) ||
            static_cast<size_t>(len) != whole)
            throw std::runtime_error("AES failed");
        // The last ciphertext block is the chain value for the tail.
        std::memcpy(chain.data(), (encrypt ? dst : src) + whole - kBlock, kBlock);
    }
    // XOR undoes itself, so the tail needs block encryption in both directions. Input shorter than
    // 16 bytes consists of a tail alone, masked from the starting chain value.
    if (size_t rest = in.size() - whole) {
        Block pad = EncryptBlock(key, chain.data());
        for (size_t i = 0; i < rest; ++i) dst[whole + i] = src[whole + i] ^ pad[i];
        OPENSSL_cleanse(pad.data(), pad.size());
    }
    return out;
}

}  // namespace

std::string EncryptRules(std::string_view passphrase, std::string_view text) {
    return Run(passphrase, text, true);
}

// A wrong passphrase raises no error here: it yields other bytes of the same length, which the
// caller has to recognise.
std::string DecryptRules(std::string_view passphrase, std::string_view data) {
    return Run(passphrase, data, false);
}

}  // namespace roleward
