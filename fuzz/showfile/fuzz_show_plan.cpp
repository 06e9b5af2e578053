// The show file's text through the show file reader, every key checked.
#include <cstdint>
#include <string>

#include "scene_check.h"
#include "show_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ShowPlan show;
    std::string error;
    if (parseShowPlan(text, "fuzz/show.toml", &show, &error)) {
        if (show.scenes.size() != 6 || (!show.sky.empty() && show.sky.size() != 6)) std::abort();
        for (const ScenePlan& s : show.scenes)
            if (s.source.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    } else {
        showRefusal(error);
    }
    return 0;
}
