// What four header bytes say about their frame: its length and samples, whether a frame starts
// there, and whether it is a VBR header frame. Expected values are worked out by hand from
// ISO/IEC 11172-3 and 13818-3 (and the MPEG-2.5 extension's sampling rates).
#include <gtest/gtest.h>

#include "engine/mpeg_frame_header.h"
#include "support/test_files.h"

using kt_test::Bytes;

namespace {

// One row of header bytes with the three values the decoder must derive. A 0 stands for a value
// the header cannot give: sampleRate for the reserved sampling code, frameLength when any part of
// the formula is missing, samplesPerFrame for the reserved layer.
struct LengthCase {
  const char* name;
  Bytes header;
  uint32_t sampleRate;
  uint32_t frameLength;
  uint32_t samplesPerFrame;
};

using FrameLengthTest = testing::TestWithParam<LengthCase>;

// The three results are checked apart because one can be missing while the others stand: the free
// format row expects 44100 Hz and 1152 samples next to a length of 0.
TEST_P(FrameLengthTest, FollowsTheLayersFormula) {
  const LengthCase& c = GetParam();
  const MpegFrameHeader h = DecodeHeaderBytes(c.header.data());
  EXPECT_EQ(SampleRateOf(h), c.sampleRate) << c.name;
  // The count of 4 says that nothing lies behind the header, so the length has to come from the
  // header alone, with no look at a next frame.
  EXPECT_EQ(FrameStartLength(c.header.data(), 4), c.frameLength) << c.name;
  EXPECT_EQ(SamplesPerFrameOf(h), c.samplesPerFrame) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FrameLengthTest,
    testing::Values(
        // 144 × 128000 / 44100 = 417.96
        LengthCase{"mpeg1_layer3_128k_44100", {0xFF, 0xFB, 0x90, 0x64}, 44100, 417, 1152},
        LengthCase{"mpeg1_layer3_128k_44100_padded", {0xFF, 0xFB, 0x92, 0x64}, 44100, 418, 1152},
        // 144 × 256000 / 48000
        LengthCase{"mpeg1_layer2_256k_48000", {0xFF, 0xFD, 0xC4, 0x00}, 48000, 768, 1152},
        // (12 × 448000 / 32000 + 1) × 4
        LengthCase{"mpeg1_layer1_448k_32000_padded", {0xFF, 0xFF, 0xEB, 0x0F}, 32000, 676, 384},
        // 72 × 32000 / 16000
        LengthCase{"mpeg2_layer3_32k_16000", {0xFF, 0xF3, 0x48, 0xC4}, 16000, 144, 576},
        // (12 × 144000 / 22050) × 4 = 78 × 4
        LengthCase{"mpeg2_layer1_144k_22050", {0xFF, 0xF6, 0x90, 0x80}, 22050, 312, 384},
        // 72 × 32000 / 8000
        LengthCase{"mpeg25_layer3_32k_8000", {0xFF, 0xE3, 0x48, 0xC4}, 8000, 288, 576},
        // 72 × 64000 / 11025 = 417.96
        LengthCase{"mpeg25_layer3_64k_11025", {0xFF, 0xE3, 0x80, 0xC4}, 11025, 417, 576},
        LengthCase{"mpeg25_layer3_code_1_is_12000", {0xFF, 0xE3, 0x84, 0xC4}, 12000, 384, 576},
        // 144 × 160000 / 8000 + 1: the longest frame there is
        LengthCase{"mpeg25_layer2_160k_8000_padded", {0xFF, 0xE5, 0xEA, 0x00}, 8000, kMaxFrameBytes, 1152},
        LengthCase{"free_format_has_no_length", {0xFF, 0xFB, 0x00, 0x00}, 44100, 0, 1152},
        LengthCase{"forbidden_bit_rate_has_no_length", {0xFF, 0xFB, 0xF0, 0x00}, 44100, 0, 1152},
        LengthCase{"reserved_sampling_code_has_no_length", {0xFF, 0xFB, 0x9C, 0x00}, 0, 0, 1152},
        LengthCase{"reserved_layer_has_no_length", {0xFF, 0xF9, 0x90, 0x00}, 44100, 0, 0}),
    [](const testing::TestParamInfo<LengthCase>& param_info) { return std::string(param_info.param.name); });

// The second bytes 0xE3 and 0xF3 differ only in bit 0x10, while the ID bit 0x08 is 0 in both. Code
// that looks at ID alone takes MPEG-2.5 for MPEG-2 and picks the wrong sampling rates, so mpeg25
// must be read with it.
TEST(FrameHeaderFields, Mpeg25KeepsTheOneBitIdAndSaysSoApart) {
  const uint8_t mpeg25[4] = {0xFF, 0xE3, 0x48, 0xC4};
  const uint8_t mpeg2[4] = {0xFF, 0xF3, 0x48, 0xC4};
  EXPECT_EQ(DecodeHeaderBytes(mpeg25).ID, 0);
  EXPECT_EQ(DecodeHeaderBytes(mpeg25).mpeg25, 1);
  EXPECT_EQ(DecodeHeaderBytes(mpeg2).ID, 0);
  EXPECT_EQ(DecodeHeaderBytes(mpeg2).mpeg25, 0);
}

// The bytes of a candidate: a header, filler up to `next`, then what lies there (maybe nothing).
Bytes Candidate(Bytes header, size_t next, Bytes atNext) {
  Bytes out = header;
  // The larger of the two sizes keeps the header whole if `next` is below 4. The zero filler holds
  // no 0xFF, so it cannot pass for a sync.
  out.resize(std::max(next, header.size()), 0x00);
  out.insert(out.end(), atNext.begin(), atNext.end());
  return out;
}

// 0x90 holds bit rate index 9 (128 kbit/s) and sampling code 0 (44100 Hz), so the next header is
// due at offset 417.
const Bytes kHeader = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes
// Three bytes suffice to confirm a frame: they hold the sync bits, version, layer and sampling
// code. The fourth byte, with the channel mode, is not needed.
const Bytes kNextSync = {0xFF, 0xFB, 0x90};

struct StartCase {
  const char* name;
  Bytes bytes;  // the data from the candidate to its end
  bool frameStart;
};

using FrameStartTest = testing::TestWithParam<StartCase>;

// The size goes in with the bytes because the answer depends on whether the data ends before the
// next header is due or goes on with something else there.
TEST_P(FrameStartTest, NeedsAValidHeaderAndTheNextSync) {
  const StartCase& c = GetParam();
  EXPECT_EQ(IsFrameStart(c.bytes.data(), c.bytes.size()), c.frameStart) << c.name;
}

// The next header may differ in bit rate, padding and CRC bit, but not in version, layer or
// sampling rate. Data that ends at or before offset 417 leaves nothing to contradict the candidate
// and is accepted. One or two bytes behind the frame are too few to confirm it, so 418 and 419
// bytes are refused.
INSTANTIATE_TEST_SUITE_P(
    Candidates, FrameStartTest,
    testing::Values(
        StartCase{"next_sync_one_frame_on", Candidate(kHeader, 417, kNextSync), true},
        StartCase{"next_header_of_another_bit_rate_and_padding", Candidate(kHeader, 417, {0xFF, 0xFB, 0x32}), true},
        StartCase{"next_header_with_a_crc", Candidate(kHeader, 417, {0xFF, 0xFA, 0x90}), true},
        StartCase{"nothing_at_the_frames_length", Candidate(kHeader, 417, {0x00, 0x00, 0x00}), false},
        StartCase{"next_sync_one_byte_late", Candidate(kHeader, 418, kNextSync), false},
        StartCase{"next_sync_of_another_version", Candidate(kHeader, 417, {0xFF, 0xF3, 0x90}), false},
        StartCase{"next_sync_of_another_layer", Candidate(kHeader, 417, {0xFF, 0xFD, 0x90}), false},
        StartCase{"next_sync_of_another_sampling_rate", Candidate(kHeader, 417, {0xFF, 0xFB, 0x94}), false},
        StartCase{"frame_ends_at_the_end_of_the_data", Candidate(kHeader, 417, {}), true},
        StartCase{"frame_cut_short_by_the_end", Candidate(kHeader, 300, {}), true},
        StartCase{"one_byte_after_the_frame", Candidate(kHeader, 417, {0xFF}), false},
        StartCase{"two_bytes_after_the_frame", Candidate(kHeader, 417, {0xFF, 0xFB}), false},
        StartCase{"header_cut_to_three_bytes", Bytes{0xFF, 0xFB, 0x90}, false},
        StartCase{"third_sync_bit_missing", Candidate({0xFF, 0xDB, 0x90, 0x64}, 417, kNextSync), false},
        StartCase{"reserved_version_01", Candidate({0xFF, 0xEB, 0x90, 0x64}, 417, {0xFF, 0xEB, 0x90}), false},
        StartCase{"reserved_layer_00", Candidate({0xFF, 0xF9, 0x90, 0x64}, 417, {0xFF, 0xF9, 0x90}), false},
        StartCase{"forbidden_bit_rate_15", Candidate({0xFF, 0xFB, 0xF0, 0x64}, 417, kNextSync), false},
        StartCase{"reserved_sampling_code_3", Candidate({0xFF, 0xFB, 0x9C, 0x64}, 417, {0xFF, 0xFB, 0x9C}), false},
        StartCase{"free_format", Candidate({0xFF, 0xFB, 0x00, 0x64}, 417, kNextSync), false},
        // Junk that has the sync bits and a plausible version, layer and sampling code.
        StartCase{"free_format_looking_junk", Candidate({0xFF, 0xFF, 0x00, 0x02}, 100, {0xFF, 0xFF, 0x00}), false},
        StartCase{"run_of_0xff", Bytes(600, 0xFF), false},
        StartCase{"mpeg25_confirmed", Candidate({0xFF, 0xE3, 0x48, 0xC4}, 288, {0xFF, 0xE3, 0x48}), true},
        StartCase{"mpeg25_against_mpeg2", Candidate({0xFF, 0xE3, 0x48, 0xC4}, 288, {0xFF, 0xF3, 0x48}), false}),
    [](const testing::TestParamInfo<StartCase>& param_info) { return std::string(param_info.param.name); });

// A frame of `length` bytes with a tag at `at`.
Bytes FrameWithTag(Bytes header, size_t length, size_t at, const char* tag) {
  Bytes frame = header;
  frame.resize(length, 0x00);
  // Writing stops at the frame's end, so a tag may be cut: a length of 38 with the tag at 36
  // leaves just "Xi". The string's closing zero is not written.
  for (size_t i = 0; tag[i] != '\0' && at + i < frame.size(); ++i) frame[at + i] = static_cast<uint8_t>(tag[i]);
  return frame;
}

// A frame and the kind it must be taken for; Audio is the answer whenever no complete tag stands
// at its proper place.
struct KindCase {
  const char* name;
  Bytes frame;
  HeaderFrameKind kind;
};

using HeaderFrameKindTest = testing::TestWithParam<KindCase>;

// The frame's size is passed too, so that a tag running over the end is not read beyond the
// buffer.
TEST_P(HeaderFrameKindTest, LooksAfterTheSideInformation) {
  const KindCase& c = GetParam();
  EXPECT_EQ(HeaderFrameKindOf(c.frame.data(), c.frame.size()), c.kind) << c.name;
}

// The place of "Xing" and "Info" is 4 header bytes plus the side information: 32 bytes for MPEG-1
// stereo (36), 17 for MPEG-1 mono or MPEG-2 stereo (21), 9 for MPEG-2.5 mono (13). "VBRI" stays at
// 36 whatever the version, as the MPEG-2 row shows, where "Xing" would be at 21.
INSTANTIATE_TEST_SUITE_P(
    Frames, HeaderFrameKindTest,
    testing::Values(
        KindCase{"mpeg1_stereo_xing_at_36", FrameWithTag(kHeader, 417, 36, "Xing"), HeaderFrameKind::Xing},
        KindCase{"mpeg1_stereo_info_at_36", FrameWithTag(kHeader, 417, 36, "Info"), HeaderFrameKind::Info},
        KindCase{"mpeg1_mono_xing_at_21", FrameWithTag({0xFF, 0xFB, 0x90, 0xC4}, 417, 21, "Xing"),
                 HeaderFrameKind::Xing},
        KindCase{"mpeg2_stereo_xing_at_21", FrameWithTag({0xFF, 0xF3, 0x48, 0x44}, 144, 21, "Xing"),
                 HeaderFrameKind::Xing},
        KindCase{"mpeg25_mono_xing_at_13", FrameWithTag({0xFF, 0xE3, 0x48, 0xC4}, 288, 13, "Xing"),
                 HeaderFrameKind::Xing},
        // With a CRC the tag stays where lame writes it and readers look for it.
        KindCase{"mpeg1_stereo_crc_xing_at_36", FrameWithTag({0xFF, 0xFA, 0x90, 0x64}, 417, 36, "Xing"),
                 HeaderFrameKind::Xing},
        KindCase{"mpeg1_stereo_crc_xing_two_bytes_later", FrameWithTag({0xFF, 0xFA, 0x90, 0x64}, 417, 38, "Xing"),
                 HeaderFrameKind::Audio},
        KindCase{"mpeg1_mono_xing_at_the_stereo_place", FrameWithTag({0xFF, 0xFB, 0x90, 0xC4}, 417, 36, "Xing"),
                 HeaderFrameKind::Audio},
        KindCase{"vbri_at_36", FrameWithTag(kHeader, 417, 36, "VBRI"), HeaderFrameKind::Vbri},
        KindCase{"mpeg2_vbri_at_36", FrameWithTag({0xFF, 0xF3, 0x48, 0x44}, 144, 36, "VBRI"), HeaderFrameKind::Vbri},
        KindCase{"xing_cut_off_by_the_frames_end", FrameWithTag(kHeader, 38, 36, "Xing"), HeaderFrameKind::Audio},
        KindCase{"audio_frame", FrameWithTag(kHeader, 417, 36, "Xin"), HeaderFrameKind::Audio}),
    [](const testing::TestParamInfo<KindCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
