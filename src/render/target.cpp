// The standing render states and the two vertex buffers of a new context.
#include "render/target.h"

// Gives a new device its starting states and makes the two vertex buffers that drawing refills.
// Sky and overlay drawing put back fixed values, not saved ones, so a changed default here must be
// changed there too.
void setStandingStates(IDirect3DDevice7* device) {
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRENDERSTATE_CLIPPING, TRUE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    for (DWORD stage = 0; stage < 2; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTFN_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTFP_POINT);
    }
}

int createVertexBuffers(IDirect3D7* direct3D, IDirect3DVertexBuffer7** meshVertexBuffer,
                        IDirect3DVertexBuffer7** skyVertexBuffer) {
    // The last field counts vertices, not bytes.
    D3DVERTEXBUFFERDESC mesh{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_SYSTEMMEMORY, meshVertexFormat,
                             meshVertexBufferSize};
    direct3D->CreateVertexBuffer(&mesh, meshVertexBuffer, 0);
    // The sky's 6 strips of 4 fill only the first 24 of these 192 entries.
    D3DVERTEXBUFFERDESC sky{sizeof(D3DVERTEXBUFFERDESC), D3DVBCAPS_SYSTEMMEMORY, skyVertexFormat,
                            skyVertexBufferSize};
    direct3D->CreateVertexBuffer(&sky, skyVertexBuffer, 0);
    // Success is read from the pointers, not the calls' results, so both should be null on entry;
    // after a 0, one buffer may still exist and stays with the caller.
    return *meshVertexBuffer && *skyVertexBuffer;
}
