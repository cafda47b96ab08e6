// Where the fixture skins of these suites lie.
#include "duitest.h"

namespace duitest {

std::wstring SkinFolder() {
    return FromUtf8(DUI_FIXTURE_SKINS);
}

}  // namespace duitest
