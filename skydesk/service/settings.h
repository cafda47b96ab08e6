#pragma once
// Build settings of Skydesk. Each defaults to what the build was configured with (the local test
// service unless the build says otherwise) and can be overridden from the environment, so the
// same binaries run against the test service in tests and in the demo.
//
//   ServiceBaseUrl           SKYDESK_SERVICE_URL       https scheme and host (and port), no trailing "/"
//   UploadPort               SKYDESK_UPLOAD_PORT       port of every upload
//   CaBundle                 SKYDESK_CA_BUNDLE         trusted CAs; empty: the system store
//   ConnectTimeoutSeconds    SKYDESK_CONNECT_TIMEOUT
//   TransferTimeoutSeconds   SKYDESK_TRANSFER_TIMEOUT
//   ProductVersion           SKYDESK_VERSION           four parts "a.b.c.d"

#include <array>
#include <string>

std::string ServiceBaseUrl();
int UploadPort();
std::string CaBundle();
int ConnectTimeoutSeconds();
int TransferTimeoutSeconds();
// The product version's four parts (major, minor, build, revision).
std::array<int, 4> ProductVersion();
