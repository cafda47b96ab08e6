#pragma once
// Tilewall's device list. Skydesk writes the devices to show into the named shared memory
// "wallfeed" (a JSON array in UTF-8, NUL-terminated, in a 1 MiB block) and then starts Tilewall
// without arguments; Tilewall reads it once, before its window exists. Entry 0 is the master
// device, whose input is repeated on every other one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WallfeedEntry {
    std::string SessionID;
    std::string UserID;
    std::string PadCode;
    std::string Ip;
    int32_t Port = 0;
    std::string PadName;
    std::string PadID;  // written by Skydesk, not used here
    std::string Keep;   // only entry 0's counts: "1" keeps every device awake
};

// The process-wide list: filled once by ReadDeviceList, only read afterwards.
std::vector<WallfeedEntry>& DeviceList();

// Appends the devices of the "wallfeed" memory to `list`. True when the list holds at least two
// devices; otherwise the user sees why in a box and the result is false.
bool ReadDeviceList(std::vector<WallfeedEntry>& list);

// The same reading from the mapping of another name (so a suite never meets a block of a
// Skydesk that runs beside it).
bool ReadDeviceListFrom(std::string_view mappingName, std::vector<WallfeedEntry>& list);
