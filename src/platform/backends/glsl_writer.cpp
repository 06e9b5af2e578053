// The GLSL of the GL-family back ends' programs: one vertex program, and one
// fragment program per stage set-up, written from what the combiner says
// each stage computes (describeStages). Text only; the back end compiles it.
#include <string>

#include "platform/backends/gl_family.h"

namespace {

// The names returned here are the locals and the uniform that glslFragmentSource declares, so
// renaming one means changing both places. Any source without its own case reads the diffuse
// colour.
const char* sourceName(CombineSource s) {
    switch (s) {
        case CombineSource::Current: return "cur";
        case CombineSource::Texture: return "t";
        case CombineSource::Factor: return "tfactor";
        default: return "diffuse";
    }
}

// Replication comes before the complement, so a texture argument with both flags becomes
// "(vec4(1.0) - vec4(t.a)).rgb". Each result is a single operand, which lets channelExpr join two
// of them without further brackets.
std::string argExpr(const CombineArg& arg, int alpha) {
    std::string base = sourceName(arg.source);
    if (arg.alphaReplicate) base = "vec4(" + base + ".a)";
    if (arg.complement) base = "(vec4(1.0) - " + base + ")";
    return base + (alpha ? ".a" : ".rgb");
}

std::string channelExpr(const CombineChannel& c, int alpha) {
    std::string a1 = argExpr(c.arg1, alpha), a2 = argExpr(c.arg2, alpha);
    switch (c.op) {
        case CombineOp::PassCurrent: return alpha ? "cur.a" : "cur.rgb";
        case CombineOp::Arg1: return a1;
        case CombineOp::Arg2: return a2;
        case CombineOp::Multiply:
            // The scale counts for Multiply alone, and values other than 2 and 4 give the plain
            // product. With 2, inputs of 0.75 and 0.75 make 1.125, which the clamp in
            // glslFragmentSource brings down to 1.
            if (c.scale == 2) return "2.0 * " + a1 + " * " + a2;
            if (c.scale == 4) return "4.0 * " + a1 + " * " + a2;
            return a1 + " * " + a2;
        case CombineOp::Add: return a1 + " + " + a2;
        case CombineOp::AddSigned: return a1 + " + " + a2 + " - 0.5";
        case CombineOp::Subtract: return a1 + " - " + a2;
        // GLSL's mix returns its first operand at weight 0, hence arg2 first: arg1 0.8, arg2 0.2
        // and weight 0.25 give 0.35.
        case CombineOp::Lerp: return "mix(" + a2 + ", " + a1 + ", " + sourceName(c.lerpBy) + ".a)";
    }
    return a1;
}

}  // namespace

// Positions pass through unchanged because packGLVertices has already converted them to GL's clip
// space. The version line goes first, as GLSL requires.
std::string glslVertexSource(const char* versionLine) {
    return std::string(versionLine) +
           "\n"
           "layout(location = 0) in vec4 aPos;\n"
           "layout(location = 1) in vec4 aColor;\n"
           "layout(location = 2) in vec4 aTex;\n"
           "out vec4 vColor;\n"
           "out vec4 vTex;\n"
           "void main() { gl_Position = aPos; vColor = aColor; vTex = aTex; }\n";
}

std::string glslFragmentSource(const StageProgram& p, const char* versionLine) {
    std::string s = std::string(versionLine) +
                    "\n"
                    "in vec4 vColor;\n"
                    "in vec4 vTex;\n"
                    "uniform sampler2D tex0;\n"
                    "uniform sampler2D tex1;\n"
                    "uniform vec4 tfactor;\n"
                    "out vec4 fragColor;\n"
                    "void main() {\n"
                    "  vec4 diffuse = vColor;\n"
                    "  vec4 cur = diffuse;\n"
                    "  vec4 t = vec4(1.0);\n";
    // With no stages the diffuse colour is the output. Each stage replaces t, so a later one
    // reaches an earlier texel only through cur.
    for (int st = 0; st < p.stages; st++) {
        s += st == 0 ? "  t = texture(tex0, vTex.xy);\n" : "  t = texture(tex1, vTex.zw);\n";
        // Colour and alpha go into one assignment, so both read the previous stage's cur.
        const std::string c = channelExpr(p.stage[st].colour, 0);
        const std::string a = channelExpr(p.stage[st].alpha, 1);
        // Each stage's result is clamped before the next stage reads it.
        s.append("  cur = clamp(vec4(").append(c).append(", ").append(a).append("), 0.0, 1.0);\n");
    }
    s += "  fragColor = cur;\n}\n";
    return s;
}
