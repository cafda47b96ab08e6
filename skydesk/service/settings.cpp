/*
 * Each setting is read from the environment and falls back to the value the build was configured
 * with. The numbers share one parser that accepts only whole decimal values from 1 to 1000000. The
 * version is taken from the environment first and from the build value second.
 */
#include "skydesk/service/settings.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value;
}

// A positive number from the environment, or the default when unset or not a number.
int NumberSetting(const char* name, int fallback) {
    const char* value = Environment(name);
    if (value == nullptr || *value == '\0') return fallback;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    // Input such as "30s" stops strtol at "s", and "0" or "-5" fails the range check, so each of
    // these gives the default; strtol skips leading spaces, so " 30" is accepted.
    if (*end != '\0' || number <= 0 || number > 1000000) return fallback;
    return static_cast<int>(number);
}

}  // namespace

std::string ServiceBaseUrl() {
    const char* value = Environment("SKYDESK_SERVICE_URL");
    std::string url = value != nullptr && *value != '\0' ? value : SKY_SERVICE_BASE_URL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

int UploadPort() {
    int port = NumberSetting("SKYDESK_UPLOAD_PORT", SKY_UPLOAD_PORT);
    // A value such as 70000 passes NumberSetting but is no port, so it also gives the default.
    return port <= 65535 ? port : SKY_UPLOAD_PORT;
}

std::string CaBundle() {
    const char* value = Environment("SKYDESK_CA_BUNDLE");
    // Unlike the service URL, an empty variable is kept as it is and does not fall back to the
    // build value.
    return value != nullptr ? value : SKY_CA_BUNDLE;
}

int ConnectTimeoutSeconds() {
    return NumberSetting("SKYDESK_CONNECT_TIMEOUT", SKY_CONNECT_TIMEOUT);
}

int TransferTimeoutSeconds() {
    return NumberSetting("SKYDESK_TRANSFER_TIMEOUT", SKY_TRANSFER_TIMEOUT);
}

std::array<int, 4> ProductVersion() {
    std::array<int, 4> parts{0, 0, 0, 0};
    // A text with fewer than four numbers, such as "1.2.3", is skipped. Any parts it already wrote
    // are overwritten by the next try or dropped by the all-zero return.
    for (const char* text : {Environment("SKYDESK_VERSION"), static_cast<const char*>(SKY_PRODUCT_VERSION)}) {
        if (text != nullptr &&
            std::sscanf(text, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) == 4)
            return parts;
    }
    return {0, 0, 0, 0};
}
