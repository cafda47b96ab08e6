#include "platform/base/profile.h"

#include <gtest/gtest.h>

#include "platform/base/folders.h"
#include "tempfolder.h"

namespace {

class Profile : public ::testing::Test {
protected:
    std::string Text() {
        std::string text;
        platform::ReadFile(file_, text);
        return text;
    }
    void Write(const std::string& text) { ASSERT_TRUE(platform::WriteFileAtomic(file_, text)); }

    TempDataHome home_;
    std::string file_ = home_.Path() + "/config.ini";
};

TEST_F(Profile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(platform::GetPrivateProfileString("Login", "name", "dflt", file_), "dflt");
    EXPECT_EQ(platform::GetPrivateProfileInt("Login", "auto_login", 7, file_), 7);
    Write("[Login]\nname=bob\n");
    EXPECT_EQ(platform::GetPrivateProfileString("User", "name", "d", file_), "d");
    EXPECT_EQ(platform::GetPrivateProfileString("Login", "pwd", "", file_), "");
    EXPECT_EQ(platform::GetPrivateProfileInt("Login", "pwd", -3, file_), -3);
    EXPECT_EQ(platform::GetPrivateProfileString("Login", "name", nullptr, file_), "bob");
    EXPECT_FALSE(platform::FileExists(home_.Path() + "/other.ini"));
}

TEST_F(Profile, ReadingFollowsTheNameAndValueRules) {
    Write(
        "; comment\r\n[ Login ]\r\n  NAME  =  two words  \r\nq=\"quoted \"\r\nsq='x'\r\nhalf=\"x\r\n"
        "empty=\r\n[User]\r\nname=other\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"login", "name", "two words"},  // case and blanks around names do not matter
        {"LOGIN", " Name ", "two words"},
        {"Login", "q", "quoted "},  // one pair of enclosing quotes goes
        {"Login", "sq", "x"},
        {"Login", "half", "\"x"},  // an unmatched quote stays
        {"Login", "empty", ""},
        {"User", "name", "other"},  // the first section's key does not leak into the next
        {"Login", "; comment", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::GetPrivateProfileString(c.section, c.key, "dflt", file_), c.expected)
            << c.section << "/" << c.key;
}

TEST_F(Profile, IntegersReadALeadingNumberAndZeroOtherwise) {
    Write("[S]\na=42\nb=-17\nc=12abc\nd=abc\ne=\nf= 9 \ng=+5\n");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"a", 42}, {"b", -17}, {"c", 12}, {"d", 0}, {"e", 0}, {"f", 9}, {"g", 5}, {"missing", 99}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::GetPrivateProfileInt("S", c.key, 99, file_), c.expected) << c.key;
}

TEST_F(Profile, WritesCreateTheFileAndReplaceValuesInPlace) {
    ASSERT_TRUE(platform::WritePrivateProfileString("Login", "auto_login", "0", file_));
    ASSERT_TRUE(platform::WritePrivateProfileString("Login", "remember_pwd", "1", file_));
    ASSERT_TRUE(platform::WritePrivateProfileString("User", "check_status", "0", file_));
    ASSERT_TRUE(platform::WritePrivateProfileString("login", "AUTO_LOGIN", "1", file_));
    ASSERT_TRUE(platform::WritePrivateProfileString("Login", "hide_inwin", "1", file_));
    EXPECT_EQ(Text(), "[Login]\nAUTO_LOGIN=1\nremember_pwd=1\nhide_inwin=1\n[User]\ncheck_status=0\n");
    EXPECT_EQ(platform::GetPrivateProfileInt("Login", "auto_login", 0, file_), 1);
}

TEST_F(Profile, ForeignLinesAndLineEndsSurviveAWrite) {
    Write("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    ASSERT_TRUE(platform::WritePrivateProfileString("A", "z", "3", file_));
    EXPECT_EQ(Text(), "; keep me\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(Profile, NullValueDeletesTheKeyAndNullKeyTheSection) {
    Write("[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(platform::WritePrivateProfileString("A", "x", nullptr, file_));
    EXPECT_EQ(Text(), "[A]\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(platform::WritePrivateProfileString("A", nullptr, nullptr, file_));
    EXPECT_EQ(Text(), "[B]\nz=3\n");
    ASSERT_TRUE(platform::WritePrivateProfileString("C", "gone", nullptr, file_));
    EXPECT_EQ(Text(), "[B]\nz=3\n");
}

TEST_F(Profile, WideCallsStoreCodePage936) {
    std::wstring wfile(file_.begin(), file_.end());
    ASSERT_TRUE(platform::WritePrivateProfileString(L"Login", L"name", L"中文", wfile));
    EXPECT_EQ(Text(), "[Login]\nname=\xD6\xD0\xCE\xC4\n");
    EXPECT_EQ(platform::GetPrivateProfileString(L"Login", L"name", L"", wfile), L"中文");
    EXPECT_EQ(platform::GetPrivateProfileInt(L"Login", L"none", 5, wfile), 5);
}

TEST_F(Profile, WriteFailsWhenTheFolderIsMissing) {
    EXPECT_FALSE(platform::WritePrivateProfileString("A", "x", "1", home_.Path() + "/no/such/config.ini"));
}

}  // namespace
