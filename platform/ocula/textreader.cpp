// ocr: Tesseract on a grey, enlarged copy of the rectangle.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <opencv2/imgproc.hpp>

#include "platform/ocula/matview.h"
#include "platform/ocula/ocula.h"

namespace ocula {
namespace {

// Tesseract reads best when capitals are some 20-40 pixels high; text in a phone picture shown
// at window size is often smaller, so short rectangles are enlarged before reading.
constexpr int kSmallTextHeight = 120;
constexpr int kEnlargeFactor = 3;
// A plain margin around the rectangle: text touching the border is otherwise often dropped.
constexpr int kMarginPixels = 12;
// Below this spread of grey levels (after a light blur) a rectangle holds no text, only noise or
// compression artefacts; Tesseract's own thresholding would split such noise into black and white
// specks and read them as letters.
constexpr double kMinTextContrast = 48;
// Tesseract guesses the resolution when none is given and says so on stderr for every call.
constexpr const char* kResolution = "300";

// Folders that hold the "*.traineddata" files on Debian and on hand-built installations.
const char* const kTessdataFolders[] = {
    "/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
    "/usr/share/tesseract-ocr/tessdata",   "/usr/share/tessdata",
    "/usr/local/share/tessdata",           "/usr/local/share/tesseract-ocr/tessdata",
};

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Engines a thread keeps, the one used last kept longest. Each holds its dictionaries' models (some
// 12 MB a dictionary) for as long as it is kept; a script reads with one dictionary, or a few.
constexpr size_t kMaxEngines = 3;

// A dictionary name becomes part of a file name: only letters, digits and '_' are accepted, with
// '+' between several names, so that no name can reach outside the data folder. A name given twice
// is refused: it would only load the same models again.
bool SplitDictionary(const std::string& dict, std::vector<std::string>& names) {
    std::string current;
    for (const char c : dict + "+") {
        if (c == '+') {
            if (current.empty()) return false;
            if (std::find(names.begin(), names.end(), current) != names.end()) return false;
            names.push_back(current);
            current.clear();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            current += c;
        } else {
            return false;
        }
    }
    return !names.empty();
}

bool HoldsAll(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!IsFile(folder + "/" + name + ".traineddata")) return false;
    }
    return true;
}

// The data folder that holds every named dictionary: $TESSDATA_PREFIX (the folder itself or its
// parent) first, then the usual places. Empty when none has them all.
std::string FindTessdata(const std::vector<std::string>& names) {
    std::vector<std::string> candidates;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        candidates.emplace_back(prefix);
        candidates.emplace_back(std::string(prefix) + "/tessdata");
    }
    candidates.insert(candidates.end(), std::begin(kTessdataFolders), std::end(kTessdataFolders));
    for (const std::string& folder : candidates) {
        if (HoldsAll(folder, names)) return folder;
    }
    return {};
}

using Engines = std::vector<std::pair<std::string, std::unique_ptr<tesseract::TessBaseAPI>>>;

// The calling thread's engines, the one used last at the back.
Engines& ThreadEngines() {
    thread_local Engines engines;
    return engines;
}

// Loading a dictionary takes far longer than reading a small rectangle, and scripts read text
// many times a second, so each thread keeps the engines it used last (kMaxEngines). Engines are
// never shared between threads.
tesseract::TessBaseAPI* EngineFor(const std::string& dict) {
    Engines& engines = ThreadEngines();
    auto used = std::find_if(engines.begin(), engines.end(), [&](const auto& e) { return e.first == dict; });
    if (used != engines.end()) {
        std::rotate(used, used + 1, engines.end());
        return engines.back().second.get();
    }

    std::vector<std::string> names;
    if (!SplitDictionary(dict, names)) return nullptr;
    const std::string folder = FindTessdata(names);
    if (folder.empty()) return nullptr;
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(folder.c_str(), dict.c_str(), tesseract::OEM_DEFAULT) != 0) return nullptr;
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    engine->SetVariable("user_defined_dpi", kResolution);
    if (engines.size() >= kMaxEngines) engines.erase(engines.begin());
    engines.emplace_back(dict, std::move(engine));
    return engines.back().second.get();
}

bool LooksBlank(const cv::Mat& grey) {
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(3, 3), 0);
    double low = 0, high = 0;
    cv::minMaxLoc(smooth, &low, &high);
    return high - low < kMinTextContrast;
}

cv::Mat PrepareForReading(cv::Mat grey) {
    if (grey.rows < kSmallTextHeight) {
        cv::Mat larger;
        cv::resize(grey, larger, cv::Size(), kEnlargeFactor, kEnlargeFactor, cv::INTER_CUBIC);
        grey = larger;
    }
    cv::Mat framed;
    cv::copyMakeBorder(grey, framed, kMarginPixels, kMarginPixels, kMarginPixels, kMarginPixels,
                       cv::BORDER_REPLICATE);
    return framed;
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t' || text.back() == '\f')) {
        text.pop_back();
    }
    return text;
}

bool ReadText(const CMat& frame, const HRECT& rect, const std::string& dict, std::string& text) {
    if (frame.Empty()) return false;
    const cv::Rect area = detail::Clip(rect, frame.Width(), frame.Height());
    if (area.empty()) return false;
    tesseract::TessBaseAPI* engine = EngineFor(dict);
    if (engine == nullptr) return true;  // an unknown dictionary reads nothing

    cv::Mat grey;
    cv::cvtColor(detail::View(frame)(area), grey, cv::COLOR_BGR2GRAY);
    if (LooksBlank(grey)) return true;
    const cv::Mat image = PrepareForReading(grey);
    // Tesseract splits its recognition over a fixed team of OpenMP threads that spin while they
    // wait. On a busy machine (the UI thread, the script thread, the decoders) the spinning starves
    // the thread doing the work and a small rectangle takes tens of seconds instead of a fraction
    // of one; the rectangles read here are small, so this thread reads alone. The setting belongs
    // to the calling thread only.
    omp_set_max_active_levels(0);
    engine->SetImage(image.data, image.cols, image.rows, 1, static_cast<int>(image.step));
    std::unique_ptr<char[]> utf8(engine->GetUTF8Text());
    engine->Clear();
    if (utf8) text = TrimEnd(utf8.get());
    return true;
}

}  // namespace

size_t detail::TextEnginesHeld() {
    return ThreadEngines().size();
}

bool ocr(const CMat& frame, const HRECT& rect, const std::string& dict, std::string& text) {
    text.clear();
    try {
        return ReadText(frame, rect, dict, text);
    } catch (const std::exception&) {
        text.clear();
        return false;
    }
}

}  // namespace ocula
