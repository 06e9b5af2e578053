#pragma once
// From a show file to the archive's members: the six scenes baked from
// their sources, their pictures, the sky, the logo and the module, every
// limit of the formats checked first.

#include <functional>
#include <string>
#include <vector>

#include "scene/scene_model.h"
#include "scene/show_timing.h"
#include "show_names.h"
#include "show_plan.h"
#include "source_scene.h"
#include "storage/archive_writer.h"

struct BuildReport {
    std::vector<std::string> warnings;
    double showSeconds = 0;    // the six scenes
    double moduleSeconds = 0;  // the module as libopenmpt plays it
};

// Called while scene `scene` (0..5) bakes frame `frame` of `frames`.
using BuildProgress = std::function<void(int scene, int frame, int frames)>;

// 1 with the members in report order (scenes, pictures, sky, logo, module);
// 0 with a message naming the source node, mesh, material or picture and the
// limit it breaks.
int buildShowMembers(const ShowPlan& show, std::vector<ArchiveMember>* members, BuildReport* report,
                     std::string* error, const BuildProgress& progress = nullptr);

// One scene's model from a source scene (exposed for tests): pictures go
// into the shared store of buildShowMembers through addPicture, which gives
// the member name or "" after setting error. 1 with *model replaced, or 0
// with a message.
using PictureAdder = std::function<std::string(
    const std::string& name, const std::vector<unsigned char>& bytes, std::string* error)>;
int assembleSceneModel(const ScenePlan& plan, int position, const SourceScene& source,
                       const PictureAdder& addPicture, SceneModel* model,
                       std::vector<std::string>* warnings, std::string* error,
                       const BuildProgress& progress = nullptr);

// The same written as one scene file (as it stands, without the dark lights
// buildShowMembers may add).
int assembleScene(const ScenePlan& plan, int position, const SourceScene& source,
                  const PictureAdder& addPicture, std::vector<unsigned char>* sceneFile,
                  std::vector<std::string>* warnings, std::string* error,
                  const BuildProgress& progress = nullptr);

// Appends dark point lights, named darkLightPrefix and the slot's number
// from 1, with the next free node ids, until the model has `slots` lights
// (none when it has as many already).
void padWithDarkLights(SceneModel* model, int slots);

// The module's length in seconds, or a negative value when libopenmpt
// cannot load it.
double moduleSeconds(const std::vector<unsigned char>& module);

// A silent module at least `seconds` long (the show's default music).
std::vector<unsigned char> silentModule(double seconds);

// The name of the dark lights that fill the light slots an earlier scene
// set (followed by the slot's number).
inline constexpr const char* darkLightPrefix = "DarkSlot";

// The member names the demo asks for (the scenes' are sceneFileNames, in
// play order).
inline constexpr const char* logoMember = logoPictureName;
inline constexpr const char* moduleMember = songMemberName;
std::string skyMember(int face);

// A member name as the registry files it (fold_name): names equal here are
// one member.
std::string registryName(std::string name);
