#pragma once
// The cipher of the roles rules file. The key is the SHA-1 digest of a
// passphrase followed by four zero bytes (AES-192). Whole blocks are chained
// as in CBC, starting from the encryption of a zero block; a final partial
// block is XORed with the encryption of the current chain value, so the
// ciphertext is exactly as long as the text.
#include <string>
#include <string_view>

namespace roleward {

std::string EncryptRules(std::string_view passphrase, std::string_view text);
std::string DecryptRules(std::string_view passphrase, std::string_view data);

}  // namespace roleward
