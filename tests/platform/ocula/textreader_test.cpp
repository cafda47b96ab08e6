/*
 * Checks the text reader against a 640x360 frame drawn in SetUp that holds "4096" and "HELLO":
 * reading each from its own rectangle, empty text for blank areas and for unknown, malformed or
 * repeated dictionary names, failure with empty text for a missing frame or an area outside it, a
 * cap on the engines one thread keeps, and two threads reading, finding and saving at once. Each
 * call starts with text set to "stale", so an empty result proves the reader overwrote it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ocula/ocula.h"
#include "tests/platform/ocula/testimages.h"

namespace {

using ocula::CMat;
using ocula::HRECT;

// Dark text on a light, slightly noisy background, as a phone screen shows it.
cv::Mat FrameWithText(const std::vector<std::pair<std::string, cv::Point>>& lines) {
    cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(235, 240, 245));
    cv::Mat noise = ocula_test::Noise(640, 360, 21);
    // Blends 95% flat background with 5% seeded noise, so the background is not one flat colour
    // but stays the same from run to run.
    cv::addWeighted(picture, 0.95, noise, 0.05, 0, picture);
    for (const auto& [text, origin] : lines) {
        cv::putText(picture, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(40, 30, 20), 3,
                    cv::LINE_AA);
    }
    return picture;
}

class TextReader : public ::testing::Test {
protected:
    void SetUp() override {
        // The two lines sit far apart; digits_ and word_ each take in only one of them.
        frame_ = ocula_test::ToCMat(FrameWithText({{"4096", {40, 100}}, {"HELLO", {300, 260}}}));
    }
    CMat frame_;
    const HRECT digits_{20, 40, 200, 90};
    const HRECT word_{280, 200, 260, 90};
};

TEST_F(TextReader, ReadsDigitsAndAWord) {
    std::string text = "stale";
    ASSERT_TRUE(ocula::ocr(frame_, digits_, "eng", text));
    EXPECT_EQ(text, "4096");
    ASSERT_TRUE(ocula::ocr(frame_, word_, "eng", text));
    EXPECT_EQ(text, "HELLO");
}

TEST_F(TextReader, BlankRectangleReadsNothing) {
    std::string text = "stale";
    // This strip lies between the two drawn lines and holds only background.
    ASSERT_TRUE(ocula::ocr(frame_, HRECT{20, 150, 200, 40}, "eng", text));
    EXPECT_EQ(text, "");
}

TEST_F(TextReader, UnknownOrMalformedDictionaryGivesEmptyText) {
    const char* const dictionaries[] = {
        "xx_nosuch",     "",      "../eng",  "/usr/share/tesseract-ocr/5/tessdata/eng", "eng+", "+eng",
        "eng+xx_nosuch", "eng\n", "eng eng",
    };
    // Each bad name still returns true, only with empty text; streaming the name into the check
    // shows which entry failed.
    for (const char* dict : dictionaries) {
        std::string text = "stale";
        EXPECT_TRUE(ocula::ocr(frame_, digits_, dict, text)) << dict;
        EXPECT_EQ(text, "") << dict;
    }
    // The engine still reads afterwards.
    std::string text;
    ASSERT_TRUE(ocula::ocr(frame_, digits_, "eng", text));
    EXPECT_EQ(text, "4096");
}

TEST_F(TextReader, NoFrameOrNoAreaIsAFailureWithEmptyText) {
    std::string text = "stale";
    EXPECT_FALSE(ocula::ocr(CMat(), digits_, "eng", text));
    EXPECT_EQ(text, "");
    text = "stale";
    // Its x of 700 lies past the right edge of the 640-wide frame, so no part of the area is in
    // the picture.
    EXPECT_FALSE(ocula::ocr(frame_, HRECT{700, 10, 50, 50}, "eng", text));
    EXPECT_EQ(text, "");
}

// A dictionary named twice is refused like a malformed name, and however many dictionaries a
// thread reads with, it keeps only a few engines loaded (here: copies of the English dictionary
// under other names, each of which would load an engine of its own).
TEST_F(TextReader, RepeatedNamesAreRefusedAndOnlyAFewEnginesAreKept) {
    for (const char* dict : {"eng+eng", "eng+eng+eng"}) {
        std::string text = "stale";
        EXPECT_TRUE(ocula::ocr(frame_, digits_, dict, text)) << dict;
        EXPECT_EQ(text, "") << dict;
    }
    ocula_test::TempFolder data;
    std::string english;
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
        // Both folders are checked in turn; when both hold the English data, the later one is
        // used.
        if (std::filesystem::exists(std::string(folder) + "/eng.traineddata")) english = folder;
    }
    ASSERT_FALSE(english.empty());
    const char* const names[] = {"copya", "copyb", "copyc", "copyd", "copye", "copyf"};
    for (const char* name : names) {
        // Six names linked to one data file: the engine sees six different dictionaries and loads
        // one per name.
        std::filesystem::create_symlink(english + "/eng.traineddata",
                                        data / (std::string(name) + ".traineddata"));
    }
    // Points the engine at the temporary folder of copies, so a bare name such as "copya" is found
    // there; it is unset only after the reader thread has joined.
    ASSERT_EQ(setenv("TESSDATA_PREFIX", data.path().c_str(), 1), 0);
    std::thread reader([&] {
        for (const char* name : names) {
            std::string text;
            EXPECT_TRUE(ocula::ocr(frame_, digits_, name, text));
            EXPECT_EQ(text, "4096") << name;
            // Checked after every name, so the count can never climb past three and then drop by
            // the end.
            EXPECT_LE(ocula::detail::TextEnginesHeld(), 3u);
        }
        EXPECT_GE(ocula::detail::TextEnginesHeld(), 1u);
    });
    reader.join();
    unsetenv("TESSDATA_PREFIX");
}

// The UI thread and the script thread read, find and save at the same time; each must get what it
// would get alone.
TEST_F(TextReader, TwoThreadsUseTheFunctionsAtOnce) {
    ocula_test::TempFolder folder;
    const std::string templ = folder / "templ.png";
    // The template is cut at (30,50) from the frame itself, so both threads must find it at
    // exactly that corner.
    ASSERT_TRUE(ocula::SaveImg(frame_, HRECT{30, 50, 150, 70}, templ));
    constexpr int kRounds = 2;
    auto work = [&](const HRECT& area, const std::string& name, std::vector<std::string>& texts,
                    std::vector<HRECT>& founds, int& saved) {
        for (int i = 0; i < kRounds; ++i) {
            std::string text;
            ocula::ocr(frame_, area, "eng", text);
            texts.push_back(text);
            HRECT found;
            int score = 0;
            ocula::FindImage(frame_, templ, found, score, 1);
            founds.push_back(found);
            saved += ocula::SaveImg(frame_, area, folder / name) ? 1 : 0;
        }
    };
    std::vector<std::string> textsA, textsB;
    std::vector<HRECT> foundsA, foundsB;
    int savedA = 0, savedB = 0;
    // Runs alongside the main thread with the other rectangle and its own output file and result
    // vectors, so the two threads share nothing they write.
    std::thread other([&] { work(word_, "b.png", textsB, foundsB, savedB); });
    work(digits_, "a.png", textsA, foundsA, savedA);
    other.join();

    EXPECT_EQ(textsA, std::vector<std::string>(kRounds, "4096"));
    EXPECT_EQ(textsB, std::vector<std::string>(kRounds, "HELLO"));
    for (const auto* founds : {&foundsA, &foundsB}) {
        for (const HRECT& found : *founds) {
            EXPECT_EQ(found.x, 30);
            EXPECT_EQ(found.y, 50);
        }
    }
    EXPECT_EQ(savedA, kRounds);
    EXPECT_EQ(savedB, kRounds);
}

}  // namespace
