// The sound layer's audio output in the browser: a Web Audio script processor
// on the page's thread pulls blocks from the mixer. The page makes the
// AudioContext inside a user gesture (browsers keep audio suspended until
// one) and hands it over as Module.audioContext.
#include <emscripten.h>

#include <cstdlib>

#include "platform/sound/device_mix.h"
#include "platform/sound/output.h"

namespace {

unsigned char* block = nullptr;
int blockBytes = 0;

}  // namespace

// Called from the script processor for every block it plays.
extern "C" EMSCRIPTEN_KEEPALIVE int soundWebFill(int bytes) {
    if (bytes > blockBytes) return -1;
    return soundDeviceMix(block, bytes);
}

extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* soundWebBlock() { return block; }

// clang-format off
EM_JS(int, webAudioStart, (int rate, int frames), {
    var ctx = Module.audioContext;
    if (!ctx) {
        try { ctx = new AudioContext({sampleRate: rate}); } catch (e) { return 0; }
        Module.audioContext = ctx;
    }
    // The mixer's samples are played as they are: no resampling by the page.
    if (ctx.sampleRate !== rate) return 0;
    var node = ctx.createScriptProcessor(frames, 0, 2);
    var stats = Module.webAudioStats = {
        rate: rate, bufferFrames: frames, framesOut: 0, songFramesOut: 0, blocks: 0,
        firstSongBlockAt: -1, songAudibleAt: -1, baseLatency: ctx.baseLatency || 0,
        outputLatency: ctx.outputLatency || 0, recorded: null
    };
    var recordFrames = Module.webAudioRecordFrames | 0;
    if (recordFrames > 0) stats.recorded = new Int16Array(2 * recordFrames);
    var recordedFrames = 0;
    node.onaudioprocess = function(event) {
        var left = event.outputBuffer.getChannelData(0);
        var right = event.outputBuffer.getChannelData(1);
        var n = left.length;
        var mixed = Module._soundWebFill(n * 4);
        var at = Module._soundWebBlock() >> 1;
        var pcm = HEAP16.subarray(at, at + 2 * n);
        for (var i = 0; i < n; i++) {
            left[i] = pcm[2 * i] / 32768;
            right[i] = pcm[2 * i + 1] / 32768;
        }
        stats.framesOut += n;
        stats.blocks++;
        if (mixed === 1) {
            if (stats.firstSongBlockAt < 0) {
                var now = performance.now();
                stats.firstSongBlockAt = now;
                // This block is heard at its playback time on the context's
                // clock; the output timestamp maps that clock to the page's.
                var ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
                if (ts && ts.performanceTime > 0)
                    stats.songAudibleAt = ts.performanceTime +
                        1000 * (event.playbackTime - ts.contextTime);
                else
                    stats.songAudibleAt = now + 1000 * (n / rate + (ctx.baseLatency || 0) +
                                                        (ctx.outputLatency || 0));
            }
            stats.songFramesOut += n;
            if (stats.recorded && recordedFrames < recordFrames) {
                var take = Math.min(n, recordFrames - recordedFrames);
                stats.recorded.set(pcm.subarray(0, 2 * take), 2 * recordedFrames);
                recordedFrames += take;
            }
        }
        stats.outputLatency = ctx.outputLatency || 0;
    };
    node.connect(ctx.destination);
    Module.audioNode = node;
    if (ctx.state !== 'running') ctx.resume();
    return 1;
});

EM_JS(void, webAudioStop, (), {
    var node = Module.audioNode;
    if (!node) return;
    node.onaudioprocess = null;
    node.disconnect();
    Module.audioNode = null;
});
// clang-format on

int soundOutputOpen(int rate, int bufferFrames) {
    // Script processors take power-of-two blocks of 256 to 16384 frames; 4096
    // is the smallest that keeps up on a loaded page.
    int frames = 4096;
    while (frames < bufferFrames && frames < 16384) frames *= 2;
    if (!block) {
        blockBytes = frames * 4;
        block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(blockBytes)));
        if (!block) return 0;
    }
    return webAudioStart(rate, frames);
}

void soundOutputClose() { webAudioStop(); }
