/*
 * Turns the TOML text of a show file into a ShowPlan, stopping at the first problem with a message
 * that names its place. Control runs from loading the file, through the TOML parse, to a walk of
 * the root table that hands each scene, and within it each material and light, to its own
 * function. They share one small reader that carries the place reached and the caller's error
 * string. A key the file leaves out stays an empty optional or keeps the plan's default, so later
 * code can tell "not said" from a given value. Sources and pictures named by the show have their
 * paths joined to its folder but are not opened here.
 */
#include "show_plan.h"

#include <toml++/toml.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

#include "storage/atomic_file.h"

#include "scene/show_timing.h"

namespace {

// Plain joining works because folder comes from folderOf, which ends in a slash or is empty:
// "shows/" and "a.glb" give "shows/a.glb", while "/tmp/a.glb" stays as it is. An empty path stays
// empty rather than turning into the folder itself.
std::string resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return folder + path;
}

// An integer, or a float with a whole value, as toml++'s value<int64_t>()
// takes them; its own conversion casts a float before it checks the range.
std::optional<std::int64_t> wholeNumber(const toml::node& n) {
    if (const toml::value<std::int64_t>* i = n.as_integer()) return i->get();
    if (const toml::value<double>* f = n.as_floating_point()) {
        const double d = f->get();
        // The limit lies just under 2^63 (about 9.223e18), so the cast cannot overflow, and
        // infinities and NaN are refused before it. 240.0 gives 240; 240.5 fails the floor test
        // and gives nothing.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18 && d == std::floor(d))
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Typed access to a table's keys with shared error reporting. The nested readers take it by value,
// so each can lengthen where for its own messages without changing its caller's, while error
// points to the same string in every copy.
struct Reader {
    std::string where;
    std::string* error;

    // Returns false in every case, so a caller can report and leave in one statement. It
    // overwrites the string, so callers must return at once for the first problem to be the one
    // reported.
    bool fail(const std::string& message) {
        *error = where + ": " + message;
        return false;
    }

    // Needed because the getters below take a missing key as success: without this check a
    // misspelt key such as "opactiy" would be ignored without a word.
    bool onlyKeys(const toml::table& table, const std::set<std::string>& known) {
        for (const auto& [key, value] : table)
            if (!known.count(std::string(key.str())))
                return fail("unknown key \"" + std::string(key.str()) + "\"");
        return true;
    }

    // A missing key is success and leaves *out alone; only a value of the wrong kind or size
    // fails. Asking for a double also takes a TOML integer, so near = 1 works as well as near =
    // 1.0.
    bool number(const toml::table& t, const char* key, std::optional<float>* out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        std::optional<double> v = n->value<double>();
        // Kept as a float: a larger number would turn infinite there.
        if (!v || !std::isfinite(*v) || std::fabs(*v) > FLT_MAX)
            return fail(std::string(key) + " must be a number");
        *out = static_cast<float>(*v);
        return true;
    }

    bool text(const toml::table& t, const char* key, std::optional<std::string>* out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        std::optional<std::string> v = n->value<std::string>();
        if (!v) return fail(std::string(key) + " must be a string");
        *out = *v;
        return true;
    }

    bool flag(const toml::table& t, const char* key, std::optional<bool>* out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        std::optional<bool> v = n->value<bool>();
        if (!v) return fail(std::string(key) + " must be true or false");
        *out = *v;
        return true;
    }

    // The numbers gather in a local vector, so *out is set only once all three have passed. Code
    // that finds *out filled may therefore index 0 to 2 without checking the size. shape only
    // words the message.
    bool triple(const toml::table& t, const char* key, const char* shape,
                std::optional<std::vector<float>>* out) {
        const toml::node* n = t.get(key);
        if (!n) return true;
        const toml::array* a = n->as_array();
        if (!a || a->size() != 3) return fail(std::string(key) + " must be three numbers " + shape);
        std::vector<float> c;
        for (const toml::node& e : *a) {
            std::optional<double> v = e.value<double>();
            if (!v || !std::isfinite(*v))
                return fail(std::string(key) + " must be three numbers " + shape);
            c.push_back(static_cast<float>(*v));
        }
        *out = c;
        return true;
    }
    bool colour(const toml::table& t, const char* key, std::optional<std::vector<float>>* out) {
        return triple(t, key, "[r, g, b]", out);
    }
    bool vector(const toml::table& t, const char* key, std::optional<std::vector<float>>* out) {
        return triple(t, key, "[x, y, z]", out);
    }
};

bool readMaterial(Reader r, const std::string& folder, const std::string& name,
                  const toml::table& t, MaterialPlan* m) {
    r.where += ", material \"" + name + "\"";
    m->name = name;
    if (!r.onlyKeys(
            t, {"blend", "opacity", "two_sided", "self_illumination", "diffuse", "ambient",
                "specular", "base", "detail", "detail_amount", "reflection", "reflection_amount"}))
        return false;
    std::optional<std::string> blend;
    if (!r.text(t, "blend", &blend)) return false;
    if (blend) {
        if (*blend == "opaque")
            m->blend = blendOpaque;
        else if (*blend == "see-through")
            m->blend = blendSeeThrough;
        else if (*blend == "additive")
            m->blend = blendAdditive;
        else
            return r.fail("blend must be \"opaque\", \"see-through\" or \"additive\"");
    }
    if (!r.number(t, "opacity", &m->opacity) || !r.flag(t, "two_sided", &m->twoSided) ||
        !r.number(t, "self_illumination", &m->selfIllumination) ||
        !r.colour(t, "diffuse", &m->diffuse) || !r.colour(t, "ambient", &m->ambient) ||
        !r.colour(t, "specular", &m->specular) || !r.text(t, "base", &m->base) ||
        !r.text(t, "detail", &m->detail) || !r.text(t, "reflection", &m->reflection) ||
        !r.number(t, "detail_amount", &m->detailAmount) ||
        !r.number(t, "reflection_amount", &m->reflectionAmount))
        return false;
    // Both ends are allowed. The test can wait until here because number() has already refused
    // NaN, which would pass both comparisons.
    if (m->opacity && (*m->opacity < 0 || *m->opacity > 1))
        return r.fail("opacity must lie in 0 to 1");
    for (std::optional<std::string>* p : {&m->base, &m->detail, &m->reflection})
        if (*p && !(*p)->empty()) **p = resolve(folder, **p);
    return true;
}

// Adjusts a light that the source already has, found by name. The chain stops at the first getter
// that fails, so the message of that one survives.
bool readLight(Reader r, const std::string& name, const toml::table& t, LightPlan* l) {
    r.where += ", light \"" + name + "\"";
    l->name = name;
    if (!r.onlyKeys(t, {"target", "multiplier", "attenuate", "range"})) return false;
    return r.text(t, "target", &l->target) && r.number(t, "multiplier", &l->multiplier) &&
           r.flag(t, "attenuate", &l->attenuate) && r.number(t, "range", &l->range);
}

// These lights stand in an array and have no key to name them in messages, so their place does,
// counted from 1: index 0 reports as "light 1".
bool readAddedLight(Reader r, const toml::table& t, int index, AddedLightPlan* l) {
    r.where += ", light " + std::to_string(index + 1);
    if (!r.onlyKeys(t, {"name", "type", "colour", "color", "multiplier", "position", "direction",
                        "range", "cone"}))
        return false;
    // The getters fill optionals, but most fields of AddedLightPlan are plain values with
    // defaults. These locals stand between, so a key left out does not overwrite its default.
    std::optional<std::string> name, type;
    std::optional<std::vector<float>> colour, position, direction;
    std::optional<float> multiplier, cone;
    // Either spelling is accepted; when a table holds both, "color" is the one read.
    if (!r.text(t, "name", &name) || !r.text(t, "type", &type) ||
        !r.colour(t, t.contains("color") ? "color" : "colour", &colour) ||
        !r.number(t, "multiplier", &multiplier) || !r.vector(t, "position", &position) ||
        !r.vector(t, "direction", &direction) || !r.number(t, "range", &l->range) ||
        !r.number(t, "cone", &cone))
        return false;
    // Without a name, the light at index 0 becomes "ShowLight1". The number follows the place in
    // the array, counting named lights too.
    l->name = name.value_or("ShowLight" + std::to_string(index + 1));
    const std::string kind = type.value_or("point");
    if (kind == "point")
        l->type = 0;
    else if (kind == "spot")
        l->type = 1;
    else if (kind == "directional" || kind == "sun")
        l->type = 2;
    else
        return r.fail("type must be \"point\", \"spot\" or \"directional\"");
    if (colour) l->colour = *colour;
    if (multiplier) l->multiplier = *multiplier;
    if (position) l->position = *position;
    if (direction) l->direction = *direction;
    if (cone) l->cone = *cone;
    // Tests the squared length, so signs do not matter: [0, 0, -2] gives 4 and passes. The default
    // direction has length 1, so a light that gives none passes, whatever its type.
    const std::vector<float>& d = l->direction;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0))
        return r.fail("direction must not be [0, 0, 0]");
    // Leaving range out is how a light goes without attenuation, so 0 is refused rather than taken
    // to mean that.
    if (l->range && !(*l->range > 0)) return r.fail("range must be above 0");
    if (!(l->cone > 0 && l->cone < 180)) return r.fail("cone must lie between 0 and 180 degrees");
    return true;
}

// Fills one scene. Each value is read before its range is checked, and near is checked before far
// because far is measured against it.
bool readScene(Reader r, const std::string& folder, const toml::table& t, ScenePlan* s) {
    if (!r.onlyKeys(
            t, {"source", "frames", "seconds", "camera", "target", "fov", "near", "far", "ambient",
                "light_scale", "materials", "lights", "light", "keep_earlier_lights"}))
        return false;
    std::optional<std::string> source;
    if (!r.text(t, "source", &source)) return false;
    if (!source || source->empty())
        return r.fail("source is missing (the scene's .glb, .gltf, .obj or .3ds)");
    s->source = resolve(folder, *source);
    // Both keys set the same field. With neither, frames stays 0, which stands for the animation's
    // own length.
    if (t.contains("frames") && t.contains("seconds"))
        return r.fail("give frames or seconds, not both");
    if (const toml::node* n = t.get("frames")) {
        std::optional<std::int64_t> v = wholeNumber(*n);
        // At most an hour of frames. The empty case is tested first, since the comparisons read
        // through the optional.
        if (!v || *v < 1 || *v > 3600 * framesPerSecond)
            return r.fail("frames must be a whole number from 1 to " +
                          std::to_string(3600 * framesPerSecond));
        s->frames = static_cast<int>(*v);
    }
    if (const toml::node* n = t.get("seconds")) {
        std::optional<double> v = n->value<double>();
        // The lower bound is one whole frame, so the rounding below cannot give 0, which would
        // mean the animation's length. Written as a negated >=, it also refuses NaN, for which
        // every such comparison is false; infinity fails the upper bound.
        if (!v || !(*v * framesPerSecond >= 1) || *v > 3600)
            return r.fail("seconds must be a number from 0.04 to 3600");
        // Rounds to the nearest frame, with halves going up: 62.5 frames become 63.
        s->frames = static_cast<int>(std::lround(*v * framesPerSecond));
    }
    std::optional<float> lightScale;
    if (!r.text(t, "camera", &s->camera) || !r.text(t, "target", &s->target) ||
        !r.number(t, "fov", &s->fov) || !r.number(t, "near", &s->nearDistance) ||
        !r.number(t, "far", &s->farDistance) || !r.colour(t, "ambient", &s->ambient) ||
        !r.number(t, "light_scale", &lightScale))
        return false;
    if (lightScale) s->lightScale = *lightScale;
    std::optional<bool> keep;
    if (!r.flag(t, "keep_earlier_lights", &keep)) return false;
    s->keepEarlierLights = keep.value_or(false);
    // "light" is an array of new lights to add; "lights", further down, is a table that adjusts
    // lights of the source by name.
    if (const toml::node* n = t.get("light")) {
        const toml::array* a = n->as_array();
        // Once this has passed, every element is known to be a table, so the loop can use
        // as_table() without a null check.
        if (!a || !a->is_array_of_tables())
            return r.fail("light must be [[scene.light]] tables (type, colour, position, ...)");
        for (size_t i = 0; i < a->size(); ++i) {
            AddedLightPlan l;
            if (!readAddedLight(r, *a->get(i)->as_table(), static_cast<int>(i), &l)) return false;
            s->addedLights.push_back(l);
        }
    }
    if (s->fov && !(*s->fov > 0 && *s->fov < 180))
        return r.fail("fov must lie between 0 and 180 degrees");
    if (s->nearDistance && !(*s->nearDistance > 0)) return r.fail("near must be above 0");
    // Without a near, far only has to be above 0. With near = 2, a far of 2 is refused and 2.5 is
    // accepted.
    if (s->farDistance && !(*s->farDistance > s->nearDistance.value_or(0)))
        return r.fail("far must be above near");
    // TOML forbids repeated keys, so a material has at most one plan here. toml++ keeps tables
    // sorted by key, so the plans come in name order, not in the order of the file.
    if (const toml::node* n = t.get("materials")) {
        const toml::table* m = n->as_table();
        if (!m) return r.fail("materials must be a table of material names");
        for (const auto& [key, value] : *m) {
            if (!value.as_table())
                return r.fail("materials." + std::string(key.str()) + " must be a table");
            MaterialPlan plan;
            if (!readMaterial(r, folder, std::string(key.str()), *value.as_table(), &plan))
                return false;
            s->materials.push_back(plan);
        }
    }
    if (const toml::node* n = t.get("lights")) {
        const toml::table* m = n->as_table();
        if (!m) return r.fail("lights must be a table of light names");
        for (const auto& [key, value] : *m) {
            if (!value.as_table())
                return r.fail("lights." + std::string(key.str()) + " must be a table");
            LightPlan plan;
            if (!readLight(r, std::string(key.str()), *value.as_table(), &plan)) return false;
            s->lights.push_back(plan);
        }
    }
    return true;
}

}  // namespace

// "shows/a.toml" gives "shows/", "/a.toml" gives "/" and "a.toml" gives "". Keeping the slash is
// what lets resolve() simply append.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// Formats the parser's error as path:line:column: reason, and returns 0 so that the caller can
// pass it straight on.
int parseFailed(const std::string& path, const std::string& text, const toml::parse_error& e,
                std::string* error) {
    const auto& at = e.source().begin;
    // The test below relies on the wording of toml++'s description. If that wording differs, the
    // library's own text is reported unchanged.
    std::string why(e.description());
    // A string left open runs into the end of its line.
    if (why.find("control character") != std::string::npos) {
        size_t start = 0;
        for (std::uint32_t line = 1; line < at.line && start != std::string::npos; ++line)
            start = text.find('\n', start) == std::string::npos ? std::string::npos
                                                                : text.find('\n', start) + 1;
        const std::string lineText =
            start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
        // An odd number of quotes means one has no partner: logo = "a.png has one, so the clearer
        // reason replaces the parser's.
        if (std::count(lineText.begin(), lineText.end(), '"') % 2 == 1)
            why = "a string is not closed on its line (a \" is missing)";
    }
    *error = path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + why;
    return 0;
}

// Clears the plan first, so nothing from an earlier use remains. After a return of 0 the plan may
// be partly filled and should not be used.
int planFromTable(const toml::table& root, const std::string& path, ShowPlan* show,
                  std::string* error) {
    *show = ShowPlan();
    show->path = path;
    const std::string folder = folderOf(path);
    Reader r{path, error};
    if (!r.onlyKeys(root, {"logo", "module", "sky", "scene"})) return 0;
    if (!r.text(root, "logo", &show->logo) || !r.text(root, "module", &show->module)) return 0;
    if (show->logo) show->logo = resolve(folder, *show->logo);
    if (show->module) show->module = resolve(folder, *show->module);
    if (const toml::node* n = root.get("sky")) {
        const toml::array* a = n->as_array();
        // fail() gives a bool but this function returns an int, so the comma discards the one and
        // returns 0. The pictures keep the order in which the file lists them; without a sky key
        // the list stays empty.
        if (!a || a->size() != 6) return r.fail("sky must name six pictures"), 0;
        for (const toml::node& e : *a) {
            std::optional<std::string> p = e.value<std::string>();
            if (!p) return r.fail("sky must name six pictures"), 0;
            show->sky.push_back(resolve(folder, *p));
        }
    }
    const toml::node* scenes = root.get("scene");
    // A missing key and a value that is not an array both end as null here, so one message covers
    // them.
    const toml::array* list = scenes ? scenes->as_array() : nullptr;
    if (!list || !list->is_array_of_tables())
        return r.fail("the show needs its scenes as [[scene]] tables, six in play order"), 0;
    if (list->size() != static_cast<size_t>(sceneCount))
        return r.fail("the show names " + std::to_string(list->size()) +
                      " scenes; it plays exactly " + std::to_string(sceneCount)),
               0;
    for (size_t i = 0; i < list->size(); ++i) {
        ScenePlan s;
        // A new reader for each scene, so messages read like "show.toml: scene 2, material
        // "glass": opacity must lie in 0 to 1".
        Reader sr{path + ": scene " + std::to_string(i + 1), error};
        if (!readScene(sr, folder, *list->get(i)->as_table(), &s)) return 0;
        show->scenes.push_back(std::move(s));
    }
    return 1;
}

}  // namespace

// toml::parse reports bad syntax by throwing; it is caught here and turned into the same 0 and
// message as a failed check, so callers have one kind of failure to handle.
int parseShowPlan(const std::string& text, const std::string& path, ShowPlan* show,
                  std::string* error) {
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        return parseFailed(path, text, e, error);
    }
    return planFromTable(root, path, show, error);
}

int readShowPlan(const std::string& path, ShowPlan* show, std::string* error) {
    // Looking at the path before reading lets a folder get a message of its own. It also reports a
    // missing file with the system's reason while errno is still fresh.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return *error = path + ": the show file cannot be read: " + std::strerror(errno), 0;
    if (S_ISDIR(st.st_mode)) return *error = path + ": is a folder, not a show file", 0;
    std::vector<unsigned char> bytes;
    if (!read_whole_file(path.c_str(), &bytes))
        return *error = path + ": the show file cannot be read: " + std::strerror(errno), 0;
    return parseShowPlan(std::string(bytes.begin(), bytes.end()), path, show, error);
}
