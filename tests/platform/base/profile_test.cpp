#include "platform/base/profile.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "tempfolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// File permissions apply to the calling thread as to any user while this lives: it lowers the
// capabilities that let root read and write every file (tests may run as root), and raises them
// again at the end of the scope. Only this thread is affected.
class PermissionsApply {
public:
    PermissionsApply() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionsApply() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
};

// The names in a folder, to see that a failed write leaves no temporary file behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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

// A settings file that is there but cannot be read is not the missing file a write may create:
// replacing it with a file of the one key would lose every other setting (the remembered sign-in
// among them). The write fails and leaves it as it is; the readers give their defaults.
TEST_F(Profile, AFileThatCannotBeReadIsKeptAndTheWriteFails) {
    const std::string settings =
        "[Login]\nremember_pwd=1\nname=demo\npwd=cHJvdGVjdGVk\n[User]\ncheck_status=1\n";
    enum class Kind { kNoReadPermission, kReadError, kFolder };
    struct Case {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a file this process may not read", Kind::kNoReadPermission},
        // Opens, then its first read fails (EIO): a read error of a file on a failing disk.
        {"a file whose reading fails", Kind::kReadError},
        {"a folder where the file belongs", Kind::kFolder},
    };
    for (const Case& c : cases) {
        const std::string folder = home_.Path() + "/" + std::to_string(static_cast<int>(c.kind));
        ASSERT_TRUE(platform::CreateFolder(folder));
        const std::string file = folder + "/config.ini";
        switch (c.kind) {
            case Kind::kNoReadPermission:
                ASSERT_TRUE(platform::WriteFileAtomic(file, settings));
                ASSERT_EQ(chmod(file.c_str(), 0), 0);
                break;
            case Kind::kReadError:
                ASSERT_EQ(symlink("/proc/self/mem", file.c_str()), 0);
                break;
            case Kind::kFolder:
                ASSERT_TRUE(platform::CreateFolder(file));
                ASSERT_TRUE(platform::WriteFileAtomic(file + "/inside", settings));
                break;
        }
        const std::vector<std::string> namesBefore = Names(folder);
        {
            PermissionsApply permissions;
            std::string bytes;
            ASSERT_FALSE(platform::ReadFile(file, bytes)) << c.what;
            EXPECT_FALSE(platform::WritePrivateProfileString("Login", "auto_login", "0", file)) << c.what;
            EXPECT_FALSE(platform::WritePrivateProfileString("Login", "name", nullptr, file)) << c.what;
            EXPECT_FALSE(platform::WritePrivateProfileString("User", nullptr, nullptr, file)) << c.what;
            EXPECT_EQ(platform::GetPrivateProfileString("Login", "name", "dflt", file), "dflt") << c.what;
            EXPECT_EQ(platform::GetPrivateProfileInt("Login", "remember_pwd", 7, file), 7) << c.what;
        }
        EXPECT_EQ(Names(folder), namesBefore) << c.what;
        switch (c.kind) {
            case Kind::kNoReadPermission: {
                struct stat st;
                ASSERT_EQ(stat(file.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0u) << c.what;
                std::string bytes;
                ASSERT_TRUE(platform::ReadFile(file, bytes));
                EXPECT_EQ(bytes, settings) << c.what;
                break;
            }
            case Kind::kReadError:
                ASSERT_TRUE(fs::is_symlink(file)) << c.what;
                EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem") << c.what;
                break;
            case Kind::kFolder:
                EXPECT_TRUE(fs::is_directory(file)) << c.what;
                EXPECT_EQ(Names(file), std::vector<std::string>{"inside"}) << c.what;
                break;
        }
    }
}

// Whatever else a readable file holds, a write of one key changes that key's line and keeps every
// other line's bytes (only line ends follow the file's first kind).
TEST_F(Profile, AWriteKeepsEveryLineOfADamagedFile) {
    const std::string hugeLine = "; " + std::string(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string before;
        std::string after;  // once [Login] auto_login = "1" is written
        const char* name;   // [Login] name read back afterwards
    } cases[] = {
        {"bytes that are no text of its code page", "[Login]\nname=\x81\xFF\x80\x7F\n[\xFE]\n\xFF=\xFF\n",
         "[Login]\nname=\x81\xFF\x80\x7F\nauto_login=1\n[\xFE]\n\xFF=\xFF\n", "\x81\xFF\x80\x7F"},
        // An ANSI reader takes the marker for part of the first line, so that
        // section is not [Login]: the key goes to a [Login] of its own and no line is lost.
        {"a byte order mark", "\xEF\xBB\xBF[Login]\nname=bom\n[User]\ncheck_status=1\n",
         "\xEF\xBB\xBF[Login]\nname=bom\n[User]\ncheck_status=1\n[Login]\nauto_login=1\n", ""},
        {"lines without '='", "[Login]\njust words\nname=demo\n=\n[\n",
         "[Login]\njust words\nname=demo\n=\n[\nauto_login=1\n", "demo"},
        {"a huge line", "[Login]\nname=demo\n" + hugeLine + "\n[User]\ncheck_status=1\n",
         "[Login]\nname=demo\n" + hugeLine + "\nauto_login=1\n[User]\ncheck_status=1\n", "demo"},
        {"NUL bytes", "[Login]\nname=demo\nn\0te=1\n\0\n"s,
         "[Login]\nname=demo\nn\0te=1\n\0\nauto_login=1\n"s, "demo"},
        {"no line end after the last line", "[Login]\r\nname=demo\r\nauto_login=0",
         "[Login]\r\nname=demo\r\nauto_login=1\r\n", "demo"},
    };
    for (const Case& c : cases) {
        Write(c.before);
        ASSERT_TRUE(platform::WritePrivateProfileString("Login", "auto_login", "1", file_)) << c.what;
        EXPECT_TRUE(Text() == c.after) << c.what;
        EXPECT_EQ(platform::GetPrivateProfileString("Login", "name", "", file_), c.name) << c.what;
        EXPECT_EQ(platform::GetPrivateProfileInt("Login", "auto_login", 0, file_), 1) << c.what;
    }
}

// A write that cannot be finished (the disk takes no more) fails and leaves the old file whole,
// with no half-written copy beside it.
TEST_F(Profile, AWriteThatCannotFinishKeepsTheOldFile) {
    const std::string settings = "[Login]\nremember_pwd=1\nname=demo\n";
    Write(settings);
    const std::vector<std::string> namesBefore = Names(home_.Path());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        platform::WritePrivateProfileString("Login", "pwd", std::string(200, 'p').c_str(), file_);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(Text(), settings);
    EXPECT_EQ(Names(home_.Path()), namesBefore);
}

TEST_F(Profile, WriteFailsWhenTheFolderIsMissing) {
    EXPECT_FALSE(platform::WritePrivateProfileString("A", "x", "1", home_.Path() + "/no/such/config.ini"));
}

}  // namespace
