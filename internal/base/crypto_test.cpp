#include "internal/base/crypto.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tidemarsh {

TEST(Crypto, BcryptRoundTripAndLimits) {
  auto h = HashPassword("pearl905");
  ASSERT_TRUE(h.ok()) << h.message();
  EXPECT_EQ(h->substr(0, 7), "$2b$10$");
  EXPECT_TRUE(VerifyPassword("pearl905", *h));
  EXPECT_FALSE(VerifyPassword("pearl905 ", *h));
  EXPECT_FALSE(VerifyPassword("", *h));
  EXPECT_FALSE(VerifyPassword("pearl905", "not a hash"));
  EXPECT_TRUE(HashPassword(std::string(72, 'a')).ok());
  EXPECT_FALSE(HashPassword(std::string(73, 'a')).ok());
}

TEST(Crypto, VerifiesHashesOfOtherBcryptLibraries) {
  // Other libraries write the same hash under "$2a$" or "$2y$".
  auto h = HashPassword("password");
  ASSERT_TRUE(h.ok());
  for (const char* prefix : {"$2a$", "$2y$"}) {
    std::string other = prefix + h->substr(4);
    EXPECT_TRUE(VerifyPassword("password", other)) << other;
    EXPECT_FALSE(VerifyPassword("Password", other)) << other;
  }
}

TEST(Crypto, RandomHexAndDigests) {
  auto a = RandomHex(32), b = RandomHex(32);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string path = ::testing::TempDir() + "/sha_test.bin";
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(*Sha256File(path), Sha256Hex("abc"));
  EXPECT_FALSE(Sha256File(path + ".missing").ok());
  // Fed in pieces of any size, the digest is that of the whole.
  std::string text;
  for (int i = 0; i < 70000; ++i) text += static_cast<char>(i % 251);
  Sha256 pieces;
  for (size_t at = 0, n = 1; at < text.size(); at += n, n = n * 3 + 1)
    pieces.Update(text.data() + at, std::min(n, text.size() - at));
  EXPECT_EQ(pieces.Hex(), Sha256Hex(text));
  EXPECT_EQ(Sha256().Hex(), Sha256Hex(""));
}

TEST(Crypto, Base64IsStrict) {
  EXPECT_EQ(Base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(*Base64Decode("aGVsbG8="), "hello");
  EXPECT_EQ(*Base64Decode("aGk="), "hi");
  EXPECT_EQ(*Base64Decode(""), "");
  std::string bin("\x00\xff\x10", 3);
  EXPECT_EQ(*Base64Decode(Base64Encode(bin)), bin);
  for (const char* bad : {"aGVsbG8", "aGVsbG8=\n", "aGV sbG8=", "aGVsbG8*", "a===", "=aGk", "aG=k"})
    EXPECT_FALSE(Base64Decode(bad).ok()) << bad;
}

}  // namespace tidemarsh
