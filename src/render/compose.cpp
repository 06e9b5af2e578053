// One frame of one scene, in its fixed drawing order.
#include <cstring>

#include "platform/gfx/d3dx.h"
#include "render/render.h"
#include "scene/scene.h"

void composeFrame(Scene* scene, std::int32_t frame) {
    if (!scene) return;
    // Only depth: the sky covers the whole picture.
    if (d3dxContext) d3dxContext->Clear(D3DCLEAR_ZBUFFER);
    if (!d3dDevice) return;
    d3dDevice->BeginScene();

    // Keys are absolute poses; a controller shorter than the scene holds its
    // last key, one without keys or without a target is left out.
    if (scene->controllers) {
        for (std::int32_t i = 0; i < scene->controllerCount; ++i) {
            const Controller& controller = scene->controllers[i];
            if (!controller.target) continue;
            const ControllerKey* key = controllerKey(controller, frame);
            if (!key) continue;
            std::memcpy(controller.target, key, sizeof(Transform));
        }
    }

    drawSkybox(scene);
    setupCamera(scene, 0);
    setupLights(scene);
    for (std::int32_t pass = 0; pass < 2; ++pass)
        for (std::int32_t i = 0; i < scene->objectCount; ++i) drawObject(scene, i, pass);

    d3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    if (overlayHook) overlayHook();
    d3dDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    d3dDevice->EndScene();
}
