# The colour chart of the match-Blender test, made and rendered headless:
#   blender -b --factory-startup --python blender_chart.py -- OUTDIR
# Six patches facing the camera under one sun shining from behind it, on a
# black world: two base-colour factors, a picture of the first factor's
# colour, a picture of the second's, an emission-only patch and a red one
# turned 60 degrees from the light. Writes OUTDIR/chart.glb (exported with
# Lighting Mode Unitless), black sky faces, OUTDIR/show.toml,
# OUTDIR/blender.png (Cycles, Standard view transform) and
# OUTDIR/patches.json: each patch's centre as a share of the picture's width
# and height.
import json
import math
import os
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(out, exist_ok=True)

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 25
scene.frame_start = 0
scene.frame_end = 10
# The demo's view is 1.2 times as wide as high; a small render keeps it quick.
scene.render.resolution_x = 288
scene.render.resolution_y = 240
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 16
scene.cycles.use_denoising = False
scene.cycles.max_bounces = 0  # direct light only: the show has no bounces either
scene.render.dither_intensity = 0
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
scene.view_settings.exposure = 0
scene.view_settings.gamma = 1
world = bpy.data.worlds.new("Black")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0
scene.world = world

# Linear colours: 0.2 is sRGB 124, (0.8, 0.3, 0.1) is sRGB (231, 149, 89).
GREY = (0.2, 0.2, 0.2)
ORANGE = (0.8, 0.3, 0.1)
GLOW = (1.0, 0.5, 0.1)


def srgb(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def flat_picture(name, linear):
    # A new picture's pixels are in its own colour space, sRGB.
    picture = bpy.data.images.new(name, 128, 128)
    picture.pixels = [srgb(linear[0]), srgb(linear[1]), srgb(linear[2]), 1.0] * (128 * 128)
    picture.filepath_raw = os.path.join(out, name + ".png")
    picture.file_format = "PNG"
    picture.save()
    return picture


def material(name, base=(1, 1, 1), picture=None, emission=None):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    p = m.node_tree.nodes["Principled BSDF"]
    p.inputs["Base Color"].default_value = (*base, 1)
    # Specular 0 and roughness 0.25 make the principled diffuse plain
    # Lambert (no retro-reflection), as the show's lighting is.
    p.inputs["Specular"].default_value = 0
    p.inputs["Roughness"].default_value = 0.25
    if picture:
        t = m.node_tree.nodes.new("ShaderNodeTexImage")
        t.image = picture
        m.node_tree.links.new(t.outputs["Color"], p.inputs["Base Color"])
    if emission:
        p.inputs["Base Color"].default_value = (0, 0, 0, 1)
        p.inputs["Emission"].default_value = (*emission, 1)
        p.inputs["Emission Strength"].default_value = 1
    return m


patches = [
    ("FactorGrey", material("FactorGrey", GREY), 0),
    ("FactorOrange", material("FactorOrange", ORANGE), 0),
    ("Glow", material("Glow", emission=GLOW), 0),
    ("PictureGrey", material("PictureGrey", picture=flat_picture("grey", GREY)), 0),
    ("PictureOrange", material("PictureOrange", picture=flat_picture("orange", ORANGE)), 0),
    ("LitRed", material("LitRed", (1, 0, 0)), 60),
]
for i, (name, mat, turn) in enumerate(patches):
    col, row = i % 3, i // 3
    x, z = (col - 1) * 2.2, (0.5 - row) * 2.2
    bpy.ops.mesh.primitive_plane_add(size=1.8, location=(x, 0, z))
    o = bpy.context.object
    o.name = name
    # Facing -y (the camera); the red one turned about its vertical axis.
    o.rotation_euler = (math.radians(90), 0, math.radians(turn))
    o.data.materials.append(mat)

bpy.ops.object.camera_add(location=(0, -12, 0), rotation=(math.radians(90), 0, 0))
camera = bpy.context.object
camera.name = "Eye"
camera.data.sensor_fit = "VERTICAL"
camera.data.angle = math.radians(30)
camera.data.clip_start = 0.1
camera.data.clip_end = 100
scene.camera = camera

# A sun shining along +y, onto the patches; strength pi lights a white
# Lambert surface facing it to 1 (radiance = albedo x irradiance / pi).
bpy.ops.object.light_add(type="SUN", location=(0, -8, 0), rotation=(math.radians(90), 0, 0))
sun = bpy.context.object
sun.name = "Sun"
sun.data.energy = math.pi
sun.data.angle = 0

scene.render.filepath = os.path.join(out, "blender.png")
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
bpy.ops.render.render(write_still=True)

bpy.ops.export_scene.gltf(
    filepath=os.path.join(out, "chart.glb"),
    export_format="GLB",
    export_cameras=True,
    export_lights=True,
    convert_lighting_mode="COMPAT",
    export_animations=False,
)

sky = bpy.data.images.new("sky_black", 256, 256)
sky.pixels = [0.0, 0.0, 0.0, 1.0] * (256 * 256)
sky.filepath_raw = os.path.join(out, "sky.png")
sky.file_format = "PNG"
sky.save()

# Unitless exports the sun's strength as is: light_scale 1 / pi makes it
# the show's multiplier 1. The world is black: so is the ambient.
with open(os.path.join(out, "show.toml"), "w") as f:
    f.write('sky = ["sky.png", "sky.png", "sky.png", "sky.png", "sky.png", "sky.png"]\n')
    for _ in range(6):
        f.write('[[scene]]\nsource = "chart.glb"\nframes = 25\nambient = [0, 0, 0]\n'
                'light_scale = %.9f\n' % (1 / math.pi))

# The patches' centres in the picture (the same shares in both renders).
from bpy_extras.object_utils import world_to_camera_view
centres = []
for name, _, _ in patches:
    o = bpy.data.objects[name]
    p = world_to_camera_view(scene, camera, o.matrix_world.translation)
    centres.append({"name": name, "x": p.x, "y": 1 - p.y})
with open(os.path.join(out, "patches.json"), "w") as f:
    json.dump(centres, f)
