// The S3M writer's layout and the show's music as a player hears it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "music.h"
#include "s3m_writer.h"

namespace {

// Tests the S3M writer from its bytes up to its sound. The first tests read packed patterns and
// headers with little-endian helpers, the next checks that oversized modules are refused, and the
// rest play modules through libopenmpt. A small two-channel module is the common starting point
// for the writer tests. The show's own music is rendered once for its whole suite, and those tests
// only read the shared samples.
int get16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t get32(const std::vector<unsigned char>& b, size_t at) {
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // run into the sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Owns the libopenmpt module and destroys it on leaving scope, also when an ASSERT returns early.
// load passes the address of log to the library, so the object is filled in place by reference.
struct Loaded {
    openmpt_module* module = nullptr;
    std::vector<std::string> log;
    ~Loaded() {
        if (module) openmpt_module_destroy(module);
    }
};

void collectLog(const char* message, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(message ? message : "");
}

// A file the library rejects leaves the module null, so callers assert on it before any other
// call.
void load(const std::vector<unsigned char>& file, Loaded& out) {
    out.module = openmpt_module_create_from_memory2(file.data(), file.size(), collectLog, &out.log,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
}

S3mModule tinyModule() {
    S3mModule m;
    m.title = "tiny";
    m.channelCount = 2;
    m.panning = {3, 12};
    S3mSample s;
    s.name = "square";
    s.fileName = "sq.smp";
    // One period of a square wave, 32 samples up and 32 down. The loop spans all 64, so the note
    // holds until it is switched off.
    for (int i = 0; i < 64; ++i) s.data.push_back(i < 32 ? 12000 : -12000);
    s.loopStart = 0;
    s.loopEnd = 64;
    m.samples.push_back(s);
    S3mPattern p{};
    p.cells[0][0] = {s3mNote(4, 0), 1, 40, 0, 0};
    p.cells[0][1].effect = s3mEffect('A');
    p.cells[0][1].param = 6;
    p.cells[15][0].note = kS3mNoteOff;
    // The C effect on row 15 breaks to the next pattern, so only 16 of the 64 rows play.
    p.cells[15][1] = {kS3mNoNote, 0, kS3mNoVolume, s3mEffect('C'), 0};
    m.patterns.push_back(p);
    m.orders = {0, 0, 0};
    return m;
}

TEST(S3mWriter, PacksCellsByWhatTheyHold) {
    S3mPattern p{};
    p.cells[0][0] = {s3mNote(4, 9), 2, kS3mNoVolume, 0, 0};     // note and instrument
    p.cells[0][3] = {kS3mNoNote, 0, 33, s3mEffect('D'), 0x0F};  // volume and effect
    p.cells[1][1].note = kS3mNoteOff;
    std::vector<unsigned char> b = packS3mPattern(p, 4);
    ASSERT_GE(b.size(), 2u + 12 + 62);
    EXPECT_EQ(get16(b, 0), static_cast<int>(b.size()));
    // The first byte of a cell holds the channel in its low bits plus flags: 0x20 for note and
    // instrument, 0x40 for volume, 0x80 for effect. So 0xC3 is channel 3 with volume 33 and effect
    // 4, which is D. Octave 4, note 9 packs to 0x49, and the zero ends the row.
    std::vector<unsigned char> row0(b.begin() + 2, b.begin() + 2 + 10);
    EXPECT_EQ(row0, (std::vector<unsigned char>{0x20, 0x49, 2, 0xC3, 33, 4, 0x0F, 0, 0x21, 254}));
    // 62 empty rows are a single zero each.
    EXPECT_EQ(b.size(), 2u + 8 + 4 + 62);
}

TEST(S3mWriter, HeaderOrdersAndPointersFollowTheLayout) {
    std::vector<unsigned char> f = writeS3m(tinyModule());
    ASSERT_GT(f.size(), 0x60u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "tiny");
    EXPECT_EQ(f[0x1C], 0x1A);
    EXPECT_EQ(f[0x1D], 16);
    EXPECT_EQ(std::string(f.begin() + 0x2C, f.begin() + 0x30), "SCRM");
    int orders = get16(f, 0x20), samples = get16(f, 0x22), patterns = get16(f, 0x24);
    // The order count is padded to an even number; here three plays and one end mark already make
    // 4.
    EXPECT_EQ(orders % 2, 0);
    EXPECT_EQ(orders, 4);  // three plays and the end mark
    EXPECT_EQ(f[0x60 + 3], 255);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(patterns, 1);
    EXPECT_EQ(get16(f, 0x2A), 2);  // unsigned samples
    EXPECT_EQ(f[0x40], 0);         // first left voice
    EXPECT_EQ(f[0x41], 8);         // first right voice
    EXPECT_EQ(f[0x42], 255);       // unused
    // Pointers in the file count units of 16 bytes, so each is multiplied by 16 to get an offset.
    size_t ins = size_t(get16(f, 0x60 + orders)) * 16;
    ASSERT_LT(ins + 0x50, f.size());
    EXPECT_EQ(f[ins], 1);
    EXPECT_EQ(std::string(f.begin() + ins + 0x4C, f.begin() + ins + 0x50), "SCRS");
    EXPECT_EQ(get32(f, ins + 0x10), 64u);
    EXPECT_EQ(f[ins + 0x1F], 1 | 4);  // looped, 16-bit
    // The sample pointer has 24 bits, with the high byte stored ahead of the low word.
    size_t data = ((size_t(f[ins + 0x0D]) << 16) | get16(f, ins + 0x0E)) * 16;
    // 64 samples of two bytes make 128, and the data must end the file.
    ASSERT_EQ(data + 128, f.size());
    // 12000 as unsigned 16-bit: the sign bit flipped.
    EXPECT_EQ(get16(f, data), 12000 ^ 0x8000);
    // The panning table follows the pattern pointers.
    size_t pan = 0x60 + orders + 2 * samples + 2 * patterns;
    // Bit 0x20 marks the entry as set, and the low four bits are the position from left to right.
    EXPECT_EQ(f[pan], 0x20 | 3);
    EXPECT_EQ(f[pan + 1], 0x20 | 12);
}

TEST(S3mWriter, RefusesWhatTheFormatCannotHold) {
    S3mModule m = tinyModule();
    m.patterns.resize(101);
    EXPECT_TRUE(writeS3m(m).empty());
    // Each case starts from a fresh module, so just one limit is exceeded at a time.
    m = tinyModule();
    m.orders.assign(300, 0);
    EXPECT_TRUE(writeS3m(m).empty());
    m = tinyModule();
    m.samples.resize(100, m.samples[0]);
    EXPECT_TRUE(writeS3m(m).empty());
}

TEST(S3mWriter, TinyModuleLoadsAndPlaysItsNote) {
    Loaded l;
    load(writeS3m(tinyModule()), l);
    ASSERT_NE(l.module, nullptr);
    // The streamed part is evaluated only on failure, so front() is never called on an empty log.
    EXPECT_TRUE(l.log.empty()) << l.log.front();
    EXPECT_EQ(openmpt_module_get_num_samples(l.module), 1);
    EXPECT_EQ(openmpt_module_get_num_channels(l.module), 2);
    // Three plays of sixteen rows at speed 6, tempo 125: 2.4 seconds.
    EXPECT_NEAR(openmpt_module_get_duration_seconds(l.module), 3 * 16 * 6 * 2.5 / 125, 0.01);
    // 4410 frames are a tenth of a second, with two floats to a frame.
    std::vector<float> buf(2 * 4410);
    ASSERT_EQ(openmpt_module_read_interleaved_float_stereo(l.module, 44100, 4410, buf.data()),
              4410u);
    float peakLeft = 0, peakRight = 0;
    for (size_t i = 0; i < buf.size(); i += 2)
        peakLeft = std::max(peakLeft, std::fabs(buf[i])),
        peakRight = std::max(peakRight, std::fabs(buf[i + 1]));
    EXPECT_GT(peakLeft, 0.01f);
    EXPECT_GT(peakLeft, peakRight);  // channel 0 is panned left
}

class ShowMusic : public ::testing::Test {
  protected:
    static std::vector<float>* pcm;  // interleaved stereo at 44100 Hz
    static std::vector<std::string>* log;
    static double duration;
    static void SetUpTestSuite() {
        Loaded l;
        load(makeMusicModule(), l);
        ASSERT_NE(l.module, nullptr);
        // The log is copied because the module and its own log end with this function.
        log = new std::vector<std::string>(l.log);
        duration = openmpt_module_get_duration_seconds(l.module);
        pcm = new std::vector<float>;
        std::vector<float> buf(2 * 44100);
        for (;;) {
            // The count returned is in frames, hence 2 * n floats below; zero means the song has
            // ended.
            size_t n =
                openmpt_module_read_interleaved_float_stereo(l.module, 44100, 44100, buf.data());
            if (n == 0) break;
            pcm->insert(pcm->end(), buf.begin(), buf.begin() + 2 * n);
        }
    }
    static void TearDownTestSuite() {
        delete pcm;
        delete log;
    }
    // Mean level of both channels between two times in seconds. Doubling after the cast keeps the
    // start on a left sample, and the end is cut to the rendered length. A constant 0.5 has a mean
    // square of 0.25, about -6 dB, and the tiny term keeps silence at -200 dB instead of minus
    // infinity. The range must contain at least one sample.
    static double rmsDb(double from, double to) {
        size_t a = size_t(from * 44100) * 2, b = std::min(pcm->size(), size_t(to * 44100) * 2);
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double((*pcm)[i]) * (*pcm)[i];
        return 10 * std::log10(sum / double(b - a) + 1e-20);
    }
};
std::vector<float>* ShowMusic::pcm = nullptr;
std::vector<std::string>* ShowMusic::log = nullptr;
double ShowMusic::duration = 0;

TEST_F(ShowMusic, LoadsWithoutWarningsAndLastsTheShowPlusItsFade) {
    // Each message becomes a failure of its own, so all warnings show in one run.
    for (const std::string& m : *log) ADD_FAILURE() << "libopenmpt: " << m;
    EXPECT_GE(duration, 136.0);
    EXPECT_LT(duration, 145.0);
    EXPECT_GE(pcm->size() / 2, size_t(136 * 44100));
}

TEST_F(ShowMusic, IsLoudButNeverClips) {
    float peak = 0;
    for (float v : *pcm) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    EXPECT_GT(rmsDb(0, 132), -24.0);
}

TEST_F(ShowMusic, LoudnessTurnsAtEverySceneBoundary) {
    const double lengths[] = {35, 22, 20, 28, 15, 12};
    double t = 0;
    for (double len : lengths) {
        // The boundaries fall at 35, 57, 77, 105, 120 and 132 seconds, the last being the end of
        // the show, after which the fade is measured.
        t += len;
        // Three-second windows keep 0.3 s clear of the boundary, so the change itself is in
        // neither: at 35 s they are 31.7 to 34.7 and 35.3 to 38.3.
        double before = rmsDb(t - 3.3, t - 0.3),
               after = rmsDb(t + 0.3, std::min(t + 3.3, duration));
        EXPECT_GT(std::fabs(after - before), 1.5)
            << "boundary at " << t << " s: " << before << " dB then " << after << " dB";
    }
    // Sections line up with frames: a row every 100 ms.
    EXPECT_DOUBLE_EQ(kMusicRowSeconds, 0.1);
    int rows = 0;
    for (int r : kMusicSectionRows) rows += r;
    // 1370 rows of 0.1 s make 137 s, the 132 s of scenes and 5 s more.
    EXPECT_EQ(rows, 1370);
}

}  // namespace
