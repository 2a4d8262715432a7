#include "internal/base/field_cipher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tidemarsh {
namespace {

namespace fs = std::filesystem;

class FieldCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("cipher_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Key() const { return (dir_ / "field.key").string(); }
  fs::path dir_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST_F(FieldCipherTest, CreatesOwnerOnlyKeyOnceAndReadsItBack) {
  auto a = FieldCipher::LoadOrCreate(Key());
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_EQ(fs::file_size(Key()), FieldCipher::kKeyBytes);
  EXPECT_EQ(ModeOf(Key()), 0600u);
  // Nothing but the key is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  auto sealed = (*a)->Seal("440301199001011234");
  ASSERT_TRUE(sealed.ok());
  // A second load (another start of the program) opens what the first sealed.
  auto b = FieldCipher::LoadOrCreate(Key());
  ASSERT_TRUE(b.ok());
  auto plain = (*b)->Open(*sealed);
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(*plain, "440301199001011234");
}

TEST_F(FieldCipherTest, SealedTextIsVersionedAndFreshEachTime) {
  auto c = FieldCipher::LoadOrCreate(Key());
  ASSERT_TRUE(c.ok());
  auto x = (*c)->Seal("11010519491231002X"), y = (*c)->Seal("11010519491231002X");
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_EQ(x->rfind("v1:", 0), 0u);
  EXPECT_NE(*x, *y);
  EXPECT_EQ(x->find("11010519491231002X"), std::string::npos);
  auto u = (*c)->Seal("张三的证件 №");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(*(*c)->Open(*u), "张三的证件 №");
}

TEST_F(FieldCipherTest, RefusesForeignDamagedAndOtherKeyValues) {
  auto c = FieldCipher::LoadOrCreate(Key());
  ASSERT_TRUE(c.ok());
  auto sealed = (*c)->Seal("440301199001011234");
  ASSERT_TRUE(sealed.ok());
  std::string flipped = *sealed;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  std::string other_key_path = (dir_ / "other.key").string();
  auto other = FieldCipher::LoadOrCreate(other_key_path);
  ASSERT_TRUE(other.ok());
  for (const std::string& bad :
       {std::string(""), std::string("440301199001011234"), "v2:" + sealed->substr(3),
        std::string("v1:"), std::string("v1:not base64!"), std::string("v1:AAAA"), flipped,
        sealed->substr(0, sealed->size() - 4)}) {
    EXPECT_FALSE((*c)->Open(bad).ok()) << bad;
  }
  EXPECT_FALSE((*other)->Open(*sealed).ok());
}

TEST_F(FieldCipherTest, DamagedKeyFileIsAnErrorAndIsNeverReplaced) {
  { std::ofstream(Key(), std::ios::binary) << "short"; }
  auto c = FieldCipher::LoadOrCreate(Key());
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(fs::file_size(Key()), 5u);
}

TEST_F(FieldCipherTest, WideKeyFileIsNarrowedToOwnerOnly) {
  ASSERT_TRUE(FieldCipher::LoadOrCreate(Key()).ok());
  fs::permissions(Key(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(FieldCipher::LoadOrCreate(Key()).ok());
  EXPECT_EQ(ModeOf(Key()), 0600u);
}

TEST_F(FieldCipherTest, SharedAnswersOneCipherPerPath) {
  auto a = FieldCipher::Shared(Key()), b = FieldCipher::Shared(Key());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
}

}  // namespace
}  // namespace tidemarsh
