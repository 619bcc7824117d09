/*
 * Checks EncryptRules and DecryptRules against a second implementation built here from single
 * AES-192 block calls. Reference takes its key from the passphrase by SHA-1, chains the whole
 * blocks through Block and Xor, and masks what is left over. The tests compare both at lengths
 * around the block boundary, then check the tail from the library's own output.
 */
#include "libs/roleward/rules_cipher.h"

#include <openssl/evp.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using roleward::DecryptRules;
using roleward::EncryptRules;

// The rules cipher written out block by block from its description, with the
// bare AES-192 block function: the library's version works on whole runs.
std::string Block(const unsigned char key[24], const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_192_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char out[16];
    int len = 0;
    EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(in.data()), 16);
    EVP_CIPHER_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), 16);
}

std::string Xor(const std::string& a, const std::string& b, size_t n) {
    std::string r(n, '\0');
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<char>(a[i] ^ b[i]);
    return r;
}

std::string Reference(const std::string& passphrase, const std::string& text) {
    // SHA-1 fills 20 of the 24 key bytes; the last four stay zero from this initializer.
    unsigned char key[24] = {};
    unsigned int len = 0;
    EVP_Digest(passphrase.data(), passphrase.size(), key, &len, EVP_sha1(), nullptr);
    // The chain starts from the encrypted zero block, not from zeros. A text under 16 bytes skips
    // the loop, so its mask is that block encrypted once more.
    std::string chain = Block(key, std::string(16, '\0'));
    std::string out;
    size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        chain = Block(key, Xor(text.substr(i, 16), chain, 16));
        out += chain;
    }
    if (i < text.size()) out += Xor(text.substr(i), Block(key, chain), text.size() - i);
    return out;
}

std::string Text(size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += static_cast<char>('A' + (i * 7) % 53);
    return t;
}

TEST(RulesCipher, MatchesTheDescribedChainAtEveryLength) {
    // 0, 1 and 15 never fill a block, 16 and 32 leave no tail, and 4101 is 256 blocks and a tail
    // of five.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u, 4101u}) {
        SCOPED_TRACE(n);
        std::string text = Text(n);
        std::string data = EncryptRules("mintVob27q", text);
        EXPECT_EQ(data.size(), text.size());
        EXPECT_EQ(data, Reference("mintVob27q", text));
        EXPECT_EQ(DecryptRules("mintVob27q", data), text);
    }
}

TEST(RulesCipher, TailIsTheTextXoredWithTheEncryptedLastBlock) {
    // 100 bytes: six whole blocks and a tail of four.
    std::string text = Text(100);
    std::string data = EncryptRules("mintVob27q", text);
    unsigned char key[24] = {};
    unsigned int len = 0;
    EVP_Digest("mintVob27q", 10, key, &len, EVP_sha1(), nullptr);
    std::string pad = Block(key, data.substr(80, 16));
    EXPECT_EQ(data.substr(96), Xor(text.substr(96), pad, 4));
}

TEST(RulesCipher, AnotherPassphraseGivesAnotherText) {
    std::string text = Text(40);
    EXPECT_NE(EncryptRules("mintVob27r", text), EncryptRules("mintVob27q", text));
    EXPECT_NE(DecryptRules("other", EncryptRules("mintVob27q", text)), text);
}

}  // namespace
