#pragma once
// The show file (TOML): the six scenes in play order with their sources and
// lengths, and what a modelling tool's file cannot say (the camera and the
// node it looks at, field of view, blend modes, two-sidedness,
// self-illumination, reflection and detail maps, light targets), the sky's
// six pictures, the logo and the module. Paths are relative to the show file.

#include <optional>
#include <string>
#include <vector>

enum BlendChoice { blendOpaque = 0, blendSeeThrough = 1, blendAdditive = 2 };

struct MaterialPlan {
    std::string name;  // the source material's name
    std::optional<BlendChoice> blend;
    std::optional<float> opacity;
    std::optional<bool> twoSided;
    std::optional<float> selfIllumination;
    std::optional<std::vector<float>> diffuse, ambient, specular;
    std::optional<std::string> base;  // "" removes the source's base map
    std::optional<std::string> detail, reflection;
    std::optional<float> detailAmount, reflectionAmount;
};

struct LightPlan {
    std::string name;  // the source light node's name
    std::optional<std::string> target;
    std::optional<float> multiplier;
    std::optional<bool> attenuate;
    std::optional<float> range;
};

// A light the show file adds (`[[scene.light]]`), for sources without the
// lights they need (OBJ has none). Positions and directions are in
// Blender's axes (+z up).
struct AddedLightPlan {
    std::string name;
    int type = 0;  // 0 point, 1 spot, 2 directional
    std::vector<float> colour = {1, 1, 1};
    float multiplier = 1;
    std::vector<float> position = {0, 0, 0};
    std::vector<float> direction = {0, 0, -1};  // where it shines (spot, directional)
    std::optional<float> range;                 // attenuated within it; none: not attenuated
    float cone = 45;                            // spot: the whole angle, degrees
};

struct ScenePlan {
    std::string source;  // resolved path
    int frames = 0;      // 0: from the animation's length
    std::optional<std::string> camera, target;
    std::optional<float> fov, nearDistance, farDistance;
    std::optional<std::vector<float>> ambient;
    float lightScale = 1;
    std::vector<MaterialPlan> materials;
    std::vector<LightPlan> lights;
    std::vector<AddedLightPlan> addedLights;
    // Device light slots this scene does not set keep an earlier scene's
    // lights (as the original show's scenes rely on); else they are dark.
    bool keepEarlierLights = false;
};

struct ShowPlan {
    std::string path;  // the show file
    std::optional<std::string> logo, module;
    std::vector<std::string> sky;  // empty or six resolved paths
    std::vector<ScenePlan> scenes;
};

// Reads and checks the show file; 1, or 0 with a message naming the place.
int readShowPlan(const std::string& path, ShowPlan* show, std::string* error);
// The same for a show file's text already in memory; path names it and
// is where its relative paths start.
int parseShowPlan(const std::string& text, const std::string& path, ShowPlan* show,
                  std::string* error);

// The folder part of path with its slash ("" for none).
std::string folderOf(const std::string& path);
