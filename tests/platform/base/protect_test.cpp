/*
 * Checks that Protect and Unprotect return each plain text unchanged, that blobs differ on every
 * call and do not show the text, and that any changed, cut or lengthened blob is refused. It also
 * checks that a blob made under another key, or a damaged key file, makes the calls fail. Each
 * test first creates a TempDataHome, so the key file that Protect creates sits in a private data
 * folder.
 */
#include "platform/base/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/folders.h"
#include "tempfolder.h"

namespace {

TEST(Protect, RoundTripAndKeyFileIsPrivate) {
    TempDataHome home;
    // The three texts are empty, one with an embedded NUL, and a 1000-byte run.
    for (std::string plain : {std::string(), std::string("p\0w", 3), std::string(1000, 'x')}) {
        auto blob = platform::Protect(plain);
        ASSERT_TRUE(blob);
        // The 1000-byte run of x must not appear in its own blob; for the two shorter texts this
        // holds trivially.
        EXPECT_EQ(blob->find(std::string(1000, 'x')), std::string::npos);
        auto back = platform::Unprotect(*blob);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, plain);
    }
    struct stat st;
    ASSERT_EQ(stat(platform::ProtectKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key's folder, skydesk-protect under the data home, must be owner-only as well.
    ASSERT_EQ(stat((home.Path() + "/skydesk-protect").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Protect, SamePlainTextGivesDifferentBlobs) {
    TempDataHome home;
    EXPECT_NE(platform::Protect("secret"), platform::Protect("secret"));
}

TEST(Protect, EveryTamperedByteOrCutIsRefused) {
    TempDataHome home;
    auto blob = platform::Protect("password");
    ASSERT_TRUE(blob);
    for (size_t i = 0; i < blob->size(); ++i) {
        std::string bad = *blob;
        // The lowest bit of one byte is flipped at a time, so every position of the blob is
        // covered.
        bad[i] ^= 0x01;
        EXPECT_FALSE(platform::Unprotect(bad)) << "byte " << i;
    }
    // Every strict prefix is tried, down to the empty string.
    for (size_t n = 0; n < blob->size(); ++n) EXPECT_FALSE(platform::Unprotect(blob->substr(0, n))) << n;
    EXPECT_FALSE(platform::Unprotect(*blob + "x"));
}

TEST(Protect, ABlobOfAnotherUserKeyOrADamagedKeyFailsCleanly) {
    std::string blob;
    {
        TempDataHome first;
        blob = *platform::Protect("password");
    }
    TempDataHome second;
    EXPECT_FALSE(platform::Unprotect(blob));  // a fresh key of its own cannot open the other's blob
    auto mine = platform::Protect("mine");
    ASSERT_TRUE(mine);
    // The key file is overwritten with five bytes; from then on both calls must fail, and the file
    // must keep exactly those bytes.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::ProtectKeyPath(), "short", 0600));
    EXPECT_FALSE(platform::Unprotect(*mine));
    EXPECT_FALSE(platform::Protect("again"));  // a damaged key is never silently replaced
    std::string key;
    ASSERT_TRUE(platform::ReadFile(platform::ProtectKeyPath(), key));
    EXPECT_EQ(key, "short");
}

}  // namespace
