// The wire format, byte for byte: frame headers, the hello, the vtable slot of every table field
// the servers rely on, the defaults a receiver assumes for absent fields, and the RSA answer.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "stream/streamkey.h"

namespace {

// Reads the whole file as text; a missing file yields an empty string, which makes the key tests
// fail rather than crash.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Protocol, FrameHeaderIsTypeSubtypeAndLittleEndianLength) {
    std::vector<uint8_t> body = {0xaa, 0xbb, 0xcc};
    // The header is the type byte, the subtype byte and the body length as four little-endian
    // bytes, so length 3 becomes 3,0,0,0.
    auto frame = proto::EncodeFrame(2, 200, body.data(), body.size());
    EXPECT_EQ(frame, (std::vector<uint8_t>{2, 200, 3, 0, 0, 0, 0xaa, 0xbb, 0xcc}));
    uint8_t header[6];
    proto::WriteHeader(header, {4, 1, 0x01020304});
    // 0x01020304 is written low byte first as 4,3,2,1 and read back to the same value.
    EXPECT_EQ(std::vector<uint8_t>(header, header + 6), (std::vector<uint8_t>{4, 1, 4, 3, 2, 1}));
    proto::FrameHeader back = proto::ReadHeader(header);
    EXPECT_EQ(back.type, 4);
    EXPECT_EQ(back.subtype, 1);
    EXPECT_EQ(back.length, 0x01020304u);
}

TEST(Protocol, HelloBytes) {
    auto hello = proto::BuildHello(0x0102030405060708, 0x1112131415161718);
    // After the four magic bytes and the four bytes 0,0,2,0, each 64-bit argument follows low byte
    // first, then eight zero bytes, 32 bytes in all.
    std::vector<uint8_t> expected = {'V',  'X',  'R',  '2',  0,    0,    2,    0,    8, 7, 6, 5, 4, 3, 2, 1,
                                     0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(hello.begin(), hello.end()), expected);
}

TEST(Protocol, BodyCapsPerType) {
    struct Case {
        uint8_t type, subtype;
        uint32_t cap;
    };
    // Type 4 selects a media cap by subtype: subtype 0 uses the audio cap, and subtypes 1 and 7
    // use the video cap. The other types shown use the table cap whatever their subtype.
    for (const Case& c : {Case{0, 2, proto::kMaxTableBody}, Case{1, 14, proto::kMaxTableBody},
                          Case{9, 9, proto::kMaxTableBody}, Case{4, 0, proto::kMaxAudioBody},
                          Case{4, 1, proto::kMaxVideoBody}, Case{4, 7, proto::kMaxVideoBody}})
        EXPECT_EQ(proto::MaxBodyLength(c.type, c.subtype), c.cap) << int(c.type) << "," << int(c.subtype);
    // 1280*720*4 is 3,686,400 bytes.
    EXPECT_GE(proto::kMaxVideoBody, 1280u * 720 * 4);  // a key frame up to the decoder's packet buffer
}

TEST(Protocol, FieldSlotsAreThoseTheServersRead) {
    struct Case {
        const char* field;
        int slot;
        int expected;
    };
    const std::vector<Case> cases = {
        {"LoginRequest.userId", proto::LoginRequest::VT_USERID, 4},
        {"LoginRequest.sessionId", proto::LoginRequest::VT_SESSIONID, 6},
        {"LoginRequest.padCode", proto::LoginRequest::VT_PADCODE, 8},
        {"LoginRequest.reserved", proto::LoginRequest::VT_RESERVED, 10},
        {"LoginRequest.reservedNumber", proto::LoginRequest::VT_RESERVEDNUMBER, 12},
        {"ShakeKick.code", proto::ShakeKick::VT_CODE, 4},
        {"Heartbeat.stamp", proto::Heartbeat::VT_STAMP, 4},
        {"DelayReport.report", proto::DelayReport::VT_REPORT, 4},
        {"StartApp.app", proto::StartApp::VT_APP, 4},
        {"StartAppResult.code", proto::StartAppResult::VT_CODE, 4},
        {"StartAppResult.msg", proto::StartAppResult::VT_MSG, 6},
        {"StartAppResult.app", proto::StartAppResult::VT_APP, 8},
        {"StartStream.streamFlag", proto::StartStream::VT_STREAMFLAG, 4},
        {"StartStream.videoOn", proto::StartStream::VT_VIDEOON, 6},
        {"StartStream.reserved", proto::StartStream::VT_RESERVED, 8},
        {"KeyFrameRequest.value", proto::KeyFrameRequest::VT_VALUE, 4},
        {"SetVideoQuality.level", proto::SetVideoQuality::VT_LEVEL, 4},
        {"SetVideoQuality.bitrate", proto::SetVideoQuality::VT_BITRATE, 6},
        {"SetVideoQuality.frameRate", proto::SetVideoQuality::VT_FRAMERATE, 8},
        {"SetVideoQuality.param", proto::SetVideoQuality::VT_PARAM, 10},
        {"QualityState.bitrate", proto::QualityState::VT_BITRATE, 16},
        {"QualityState.level", proto::QualityState::VT_LEVEL, 18},
        {"SetVideoResolution.mode", proto::SetVideoResolution::VT_MODE, 4},
        {"SetVideoResolution.width", proto::SetVideoResolution::VT_WIDTH, 6},
        {"SetVideoResolution.height", proto::SetVideoResolution::VT_HEIGHT, 8},
        {"ClipboardText.text", proto::ClipboardText::VT_TEXT, 4},
        {"KeyEvent.key", proto::KeyEvent::VT_KEY, 4},
        {"KeyEvent.down", proto::KeyEvent::VT_DOWN, 6},
        {"TouchEvent.count", proto::TouchEvent::VT_COUNT, 4},
        {"TouchEvent.action", proto::TouchEvent::VT_ACTION, 6},
        {"TouchEvent.points", proto::TouchEvent::VT_POINTS, 8},
        {"ScreenStatus.status", proto::ScreenStatus::VT_STATUS, 4},
    };
    // A flatbuffers vtable slot is 4 + 2 * the field's index in the schema. QualityState's bitrate
    // at 16 is therefore its field 6, so six fields come before it.
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.field;
    EXPECT_EQ(sizeof(proto::TouchPoint), 12u);
    // The struct layout is fixed on the wire; a size or alignment change would move every point in
    // TouchEvent.points.
    EXPECT_EQ(alignof(proto::TouchPoint), 4u);
}

// Builds a table with no fields set, so each accessor falls back to its schema default. The
// returned pointer points into the builder's buffer and is valid only while that builder lives,
// hence one builder per table in the test below.
template <class T>
const T* EmptyTable(flatbuffers::FlatBufferBuilder& builder) {
    builder.Finish(flatbuffers::Offset<T>(builder.EndTable(builder.StartTable())));
    return flatbuffers::GetRoot<T>(builder.GetBufferPointer());
}

TEST(Protocol, AbsentFieldsReadAsTheirDefaults) {
    flatbuffers::FlatBufferBuilder b1, b2, b3, b4, b5;
    const auto* start = EmptyTable<proto::StartStream>(b1);
    EXPECT_EQ(start->streamFlag(), 1);
    EXPECT_EQ(start->videoOn(), 1);
    EXPECT_EQ(start->reserved(), 0);
    const auto* quality = EmptyTable<proto::SetVideoQuality>(b2);
    EXPECT_EQ(quality->level(), 0);
    EXPECT_EQ(quality->bitrate(), 0x500000);
    EXPECT_EQ(quality->frameRate(), 30);
    EXPECT_EQ(quality->param(), 100);
    const auto* state = EmptyTable<proto::QualityState>(b3);
    EXPECT_EQ(state->bitrate(), 0x500000);
    EXPECT_EQ(state->level(), 0);
    const auto* resolution = EmptyTable<proto::SetVideoResolution>(b4);
    EXPECT_EQ(resolution->mode(), 2);
    EXPECT_EQ(resolution->width(), 480);
    EXPECT_EQ(resolution->height(), 800);
    const auto* kick = EmptyTable<proto::ShakeKick>(b5);
    EXPECT_EQ(kick->code(), 0);
}

TEST(Protocol, PlayersQualityLevelZeroCarriesNoLevelField) {
    flatbuffers::FlatBufferBuilder builder;
    proto::SetVideoQualityBuilder quality(builder);
    // A scalar equal to its schema default is not written by the builder, so level 0 leaves its
    // slot empty. Bitrate -1 differs from 0x500000 and param 0 differs from 100, so those two
    // slots are present.
    quality.add_level(0);
    quality.add_bitrate(-1);
    quality.add_frameRate(25);
    quality.add_param(0);
    builder.Finish(quality.Finish());
    // Reading the buffer as a generic Table exposes raw field offsets, where 0 means the field is
    // absent.
    const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(builder.GetBufferPointer());
    EXPECT_EQ(table->GetOptionalFieldOffset(proto::SetVideoQuality::VT_LEVEL), 0);
    EXPECT_NE(table->GetOptionalFieldOffset(proto::SetVideoQuality::VT_BITRATE), 0);
    EXPECT_NE(table->GetOptionalFieldOffset(proto::SetVideoQuality::VT_PARAM), 0);
}

// The answer decrypts, with the private half and the standard OAEP parameters, to the
// challenge as received followed by twelve zero bytes.
TEST(StreamKey, AnswerIsOaepSha1OfTheChallengeAndTwelveZeros) {
    CStreamKey key(ReadText(DEVSERVER_KEY_DIR "/testkey_public.pem"));
    ASSERT_TRUE(key.Valid());
    const uint8_t challenge[4] = {0xde, 0xad, 0xbe, 0xef};
    uint8_t answer[proto::kHelloAnswerSize];
    // Encryption with the public half must succeed and fill the kHelloAnswerSize-byte answer.
    ASSERT_TRUE(key.EncryptChallenge(challenge, answer));

    std::string pem = ReadText(DEVSERVER_KEY_DIR "/testkey.pem");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* priv = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(priv, nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(priv, nullptr);
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    // Padding, OAEP digest and MGF1 digest are all set to SHA-1; a different digest on either side
    // makes the decryption fail.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    // 256 bytes is enough for any plaintext a key with a 256-byte answer can carry.
    uint8_t plain[256];
    size_t length = sizeof plain;
    ASSERT_EQ(EVP_PKEY_decrypt(ctx, plain, &length, answer, sizeof answer), 1);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(priv);
    // The four challenge bytes followed by twelve zeros make 16 bytes.
    std::vector<uint8_t> expected = {0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + length), expected);
}

TEST(StreamKey, KeysThatCannotGiveA256ByteAnswerAreRefused) {
    // A 1024-bit key would give a 128-byte answer that no server accepts.
    EVP_PKEY* small = EVP_RSA_gen(1024);
    ASSERT_NE(small, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, small);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string smallPem(data, static_cast<size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(small);

    // The three inputs are a key too short for a 256-byte answer, a PEM whose body yields no key,
    // and no text at all.
    for (const std::string& pem :
         {smallPem, std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
          std::string()}) {
        CStreamKey key(pem);
        EXPECT_FALSE(key.Valid());
        const uint8_t challenge[4] = {1, 2, 3, 4};
        uint8_t answer[proto::kHelloAnswerSize];
        // A refused key prints its failure message to standard output; capturing it lets the test
        // match the exact line.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(key.EncryptChallenge(challenge, answer));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "local public key failed.\n");
    }
}

TEST(StreamKey, TheEnvironmentOverridesTheBuiltInKey) {
    // Unsetting the variable first makes the built-in key the one returned, whatever the
    // environment held.
    unsetenv("SKY_STREAM_PUBLIC_KEY");
    std::string builtIn = CStreamKey::ConfiguredPem();
    EXPECT_EQ(builtIn, ReadText(DEVSERVER_KEY_DIR "/testkey_public.pem"));
    EXPECT_EQ(builtIn.size(), 451u);
    // The variable's text is returned exactly as set, even though it is not a complete PEM.
    setenv("SKY_STREAM_PUBLIC_KEY", "-----BEGIN PUBLIC KEY-----\nother\n", 1);
    EXPECT_EQ(CStreamKey::ConfiguredPem(), "-----BEGIN PUBLIC KEY-----\nother\n");
    // Unsetting again stops the override from reaching later tests in the same process.
    unsetenv("SKY_STREAM_PUBLIC_KEY");
}

}  // namespace
