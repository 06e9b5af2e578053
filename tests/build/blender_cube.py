# Makes the Blender fixture of the show-file tests, headless:
#   blender -b --factory-startup --python blender_cube.py -- OUTDIR
# A textured cube that turns and moves, a small glowing marker at its centre,
# a camera and a point light, exported to OUTDIR/cube.glb; black sky faces;
# OUTDIR/show.toml for vortimance-build; OUTDIR/reference.json with where
# Blender's own projection of the camera puts the cube's centre at two
# frames, in the demo's 640 x 480 pixels.
import json
import math
import os
import sys

import bpy
from bpy_extras.object_utils import world_to_camera_view
from mathutils import Vector

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(out, exist_ok=True)

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 25
scene.frame_start = 0
scene.frame_end = 50
# The demo's view is 1.2 times as wide as it is high (drawn on 640 x 480).
scene.render.resolution_x = 576
scene.render.resolution_y = 480

# A dark checker, 64 x 64: smaller than the texture rules take, so the
# builder resizes it (and says so).
picture = bpy.data.images.new("cube_checker", 64, 64)
pixels = []
for y in range(64):
    for x in range(64):
        on = ((x // 8) + (y // 8)) % 2
        pixels += [0.05 + 0.2 * on, 0.1, 0.25 - 0.15 * on, 1.0]
picture.pixels = pixels
picture.filepath_raw = os.path.join(out, "cube_checker.png")
picture.file_format = "PNG"
picture.save()

sky = bpy.data.images.new("sky_black", 256, 256)
sky.pixels = [0.0, 0.0, 0.0, 1.0] * (256 * 256)
sky.filepath_raw = os.path.join(out, "sky.png")
sky.file_format = "PNG"
sky.save()


def material(name, colour, image=None, emission=None):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = colour
    if image is not None:
        tex = m.node_tree.nodes.new("ShaderNodeTexImage")
        tex.image = image
        m.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    if emission is not None:
        bsdf.inputs["Emission"].default_value = emission
        bsdf.inputs["Emission Strength"].default_value = 1.0
    return m


bpy.ops.mesh.primitive_cube_add(size=2.0, location=(1.0, 0.5, 0.3))
cube = bpy.context.active_object
cube.name = "Cube"
bpy.ops.object.shade_flat()
bpy.ops.object.material_slot_add()
cube.material_slots[0].material = material("CubeSkin", (1, 1, 1, 1), picture)

bpy.ops.mesh.primitive_cube_add(size=0.14, location=(0, 0, 0))
marker = bpy.context.active_object
marker.name = "Marker"
bpy.ops.object.material_slot_add()
marker.material_slots[0].material = material("Glow", (1, 1, 1, 1), emission=(1, 1, 1, 1))
marker.parent = cube

cube.rotation_mode = "XYZ"
for frame, location, turn in ((0, (1.0, 0.5, 0.3), 0.0), (50, (-1.2, 1.4, 0.9), 150.0)):
    scene.frame_set(frame)
    cube.location = location
    cube.rotation_euler = (math.radians(turn * 0.3), 0.0, math.radians(turn))
    cube.keyframe_insert("location", frame=frame)
    cube.keyframe_insert("rotation_euler", frame=frame)
for curve in cube.animation_data.action.fcurves:
    for key in curve.keyframe_points:
        key.interpolation = "LINEAR"

bpy.ops.object.camera_add(location=(7.0, -6.5, 4.5))
camera = bpy.context.active_object
camera.name = "Camera"
camera.data.sensor_fit = "VERTICAL"
camera.data.angle_y = math.radians(40.0)
camera.data.clip_start = 0.1
camera.data.clip_end = 100.0
camera.rotation_euler = (Vector((0, 0, 0.5)) - camera.location).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera

bpy.ops.object.light_add(type="POINT", location=(4.0, -2.0, 5.0))
light = bpy.context.active_object
light.name = "Lamp"
light.data.energy = 4 * math.pi  # intensity 1 in glTF's units

bpy.ops.export_scene.gltf(
    filepath=os.path.join(out, "cube.glb"),
    export_format="GLB",
    export_cameras=True,
    export_lights=True,
    convert_lighting_mode="COMPAT",
    export_animations=True,
)

reference = []
for frame in (12, 37):
    scene.frame_set(frame)
    view = world_to_camera_view(scene, camera, cube.matrix_world.translation)
    reference.append({"frame": frame, "x": view.x * 640.0, "y": (1.0 - view.y) * 480.0})
with open(os.path.join(out, "reference.json"), "w") as f:
    json.dump(reference, f)

scene_text = """
[[scene]]
source = "cube.glb"
frames = 50
camera = "Camera"
ambient = [0.05, 0.05, 0.05]

[scene.materials.CubeSkin]
blend = "additive"
opacity = 0.6
"""
with open(os.path.join(out, "show.toml"), "w") as f:
    f.write('sky = ["sky.png", "sky.png", "sky.png", "sky.png", "sky.png", "sky.png"]\n')
    f.write(scene_text * 6)
