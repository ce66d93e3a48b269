// The hash and signature checks against published test vectors (FIPS 180-2, RFC 8032).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/crypto/Signature.h"

namespace velmor {
namespace {

// Takes the digits in pairs, so "72" becomes the single byte 0x72. An unpaired last digit is
// dropped, because the loop needs i + 1 to lie inside the text, and an empty text gives an empty
// vector.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high half of each byte first and in lower case, so that the result compares directly
// with the vectors: 0xBA gives index 11, 'b', then index 10, 'a'.
std::string ToHex(const Sha256Digest& d)
{
    std::string hex;
    for (uint8_t b : d) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

TEST(Sha256, KnownVectorsInAnyPieces)
{
    const auto* abc = reinterpret_cast<const uint8_t*>("abc");
    CSha256 sha;
    // The one object serves all three messages, so Final has to leave it ready for a new message.
    // Bytes or a length left over would spoil the next digest.
    EXPECT_EQ(ToHex(sha.Final()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha.Update(abc, 3);
    EXPECT_EQ(ToHex(sha.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million "a" in uneven pieces.
    const std::string a(1000, 'a');
    size_t fed = 0;
    // The pieces run 1, 8, 57, 400, 807, 665 and so on, which puts the piece borders at changing
    // places in the hash's blocks. The formula stays within 1 to 997, so each piece moves on and
    // fits the 1000 bytes of a.
    for (size_t piece = 1; fed < 1000000; piece = piece * 7 % 997 + 1) {
        const size_t n = std::min(piece, 1000000 - fed);
        sha.Update(reinterpret_cast<const uint8_t*>(a.data()), n);
        fed += n;
    }
    EXPECT_EQ(ToHex(sha.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Signature, Ed25519Vectors)
{
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const Vector& v : vectors) {
        std::array<uint8_t, kEd25519PublicKeyBytes> key{};
        const std::vector<uint8_t> keyBytes = FromHex(v.publicKey);
        // std::copy does not check the array's end, so a key in the table may not decode to more
        // than kEd25519PublicKeyBytes bytes.
        std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
        const std::vector<uint8_t> message = FromHex(v.message);
        std::vector<uint8_t> sig = FromHex(v.signature);
        EXPECT_TRUE(Signature_VerifyEd25519(key, message.data(), message.size(), sig.data(), sig.size())) << v.message;
        EXPECT_FALSE(Signature_VerifyEd25519(key, message.data(), message.size(), sig.data(), sig.size() - 1));
        // One flipped bit must be enough to refuse. The same XOR below restores the signature, so
        // the last check can fail only because of the message.
        sig[10] ^= 4;
        EXPECT_FALSE(Signature_VerifyEd25519(key, message.data(), message.size(), sig.data(), sig.size()));
        sig[10] ^= 4;
        // One bit away from the second vector's message 0x72.
        const uint8_t other = 0x73;
        EXPECT_FALSE(Signature_VerifyEd25519(key, &other, 1, sig.data(), sig.size()));
    }
}

}  // namespace
}  // namespace velmor
