#include "displaywatch.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/peers/media/testpicture.h"

namespace bench {

namespace {

// How long the watch waits for the server before it looks at its stop flag again.
constexpr int kPollMs = 50;

}  // namespace

struct DisplayWatch::Connection {
    xcb_connection_t* c = nullptr;
    xcb_damage_damage_t damage = 0;
    uint8_t damageEvent = 0;  // the extension's first event code: its damage notify

    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

DisplayWatch::DisplayWatch(std::uint32_t window, const win::RECT& video, int pictureWidth, int pictureHeight)
    : window_(window), video_(video), pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {
    x_ = std::make_unique<Connection>();
    x_->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x_->c)) {
        error_ = "no X connection";
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_->c, &xcb_damage_id);
    if (!extension || !extension->present) {
        error_ = "the X server has no damage extension";
        return;
    }
    x_->damageEvent = extension->first_event;
    // The extension answers nothing before its version was asked.
    free(xcb_damage_query_version_reply(
        x_->c, xcb_damage_query_version(x_->c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    x_->damage = xcb_generate_id(x_->c);
    // One report each time the window's damage goes from none to some; the watch clears it at
    // every report, so every change after a read-back is reported again.
    xcb_generic_error_t* failed = xcb_request_check(
        x_->c, xcb_damage_create_checked(x_->c, x_->damage, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (failed) {
        free(failed);
        error_ = "the window cannot be watched";
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

DisplayWatch::~DisplayWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<DisplayWatch::Shown> DisplayWatch::Take() {
    std::lock_guard lock(mutex_);
    return std::move(shown_);
}

void DisplayWatch::Run() {
    pollfd server{xcb_get_file_descriptor(x_->c), POLLIN, 0};
    while (!stop_ && !xcb_connection_has_error(x_->c)) {
        bool damaged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_->c)) {
            if ((event->response_type & 0x7F) == x_->damageEvent + XCB_DAMAGE_NOTIFY) damaged = true;
            free(event);
        }
        if (damaged) {
            ReadBack();
            continue;
        }
        poll(&server, 1, kPollMs);
    }
}

// Clears the window's damage, then reads the middle row of the number strip as the server has it
// and notes the number if it is new. The time is taken when the row has come back: a picture is
// counted as shown no earlier than the server could hand it over.
void DisplayWatch::ReadBack() {
    xcb_damage_subtract(x_->c, x_->damage, XCB_NONE, XCB_NONE);
    const int width = video_.right - video_.left, height = video_.bottom - video_.top;
    if (width <= 0 || height <= 0) return;
    const int cell = std::max(2, (pictureWidth_ / peers::TestPicture::kNumberBits) & ~1);
    const int y = video_.top + (cell / 2) * height / pictureHeight_;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(x_->c,
                            xcb_get_image(x_->c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, int16_t(video_.left),
                                          int16_t(y), uint16_t(width), 1, ~0u),
                            nullptr);
    const auto at = std::chrono::steady_clock::now();
    if (!reply) return;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> owned(reply, &free);
    // 24-bit windows come back as 32 bits a pixel, blue first: the layout ReadNumber reads.
    if (xcb_get_image_data_length(reply) < width * 4) return;
    const uint8_t* row = xcb_get_image_data(reply);
    std::vector<uint8_t> picture(size_t(pictureWidth_) * 4);
    for (int x = 0; x < pictureWidth_; ++x)
        std::memcpy(&picture[size_t(x) * 4], row + size_t(x * width / pictureWidth_) * 4, 4);
    const int number = peers::TestPicture::ReadNumber(picture.data(), pictureWidth_, 1);
    if (number == last_) return;
    last_ = number;
    std::lock_guard lock(mutex_);
    shown_.push_back({number, at});
}

}  // namespace bench
