# The scenes of "my first show", made in Blender from this script (it is the
# source; no .blend file is kept). Run headless:
#   blender -b --factory-startup --python make_scenes.py -- OUTDIR
# Writes OUTDIR/scene1.glb ... scene3.glb and the picture they share. Each
# scene is what a demo maker would model and animate by hand: objects with
# materials, keyframed motion, one camera and some lights.
import math
import os
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(out, exist_ok=True)


def reset(frames):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = 25  # the show's frame rate: one baked key per frame
    scene.frame_start = 0
    scene.frame_end = frames
    scene.render.resolution_x = 576  # the demo's view is 1.2 times as wide as high
    scene.render.resolution_y = 480
    return scene


def tiles_picture():
    path = os.path.join(out, "tiles.png")
    image = bpy.data.images.new("tiles", 128, 128)
    pixels = []
    for y in range(128):
        for x in range(128):
            edge = x % 32 < 2 or y % 32 < 2
            warm = ((x // 32) + (y // 32)) % 2
            r, g, b = (0.9, 0.55, 0.2) if warm else (0.25, 0.45, 0.85)
            shade = 0.15 if edge else 1.0
            pixels += [r * shade, g * shade, b * shade, 1.0]
    image.pixels = pixels
    image.filepath_raw = path
    image.file_format = "PNG"
    image.save()
    return image


def material(name, colour, image=None, glow=0.0, alpha=1.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = colour
    bsdf.inputs["Alpha"].default_value = alpha
    if alpha < 1.0:
        m.blend_method = "BLEND"
    if image is not None:
        tex = m.node_tree.nodes.new("ShaderNodeTexImage")
        tex.image = image
        m.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    if glow > 0:
        bsdf.inputs["Emission"].default_value = (glow, glow, glow, 1.0)
        bsdf.inputs["Emission Strength"].default_value = 1.0
    m.use_backface_culling = True  # one-sided unless the show file says otherwise
    return m


def give(obj, mat):
    obj.data.materials.append(mat)


def key(obj, frame, location=None, rotation=None):
    if location is not None:
        obj.location = location
        obj.keyframe_insert("location", frame=frame)
    if rotation is not None:
        obj.rotation_euler = [math.radians(a) for a in rotation]
        obj.keyframe_insert("rotation_euler", frame=frame)


def camera(location, target, lens_degrees=45.0):
    bpy.ops.object.empty_add(location=target)
    aim = bpy.context.active_object
    aim.name = "Camera.Target"
    bpy.ops.object.camera_add(location=location)
    cam = bpy.context.active_object
    cam.name = "Camera"
    cam.data.sensor_fit = "VERTICAL"
    cam.data.angle_y = math.radians(lens_degrees)
    cam.data.clip_start = 0.1
    cam.data.clip_end = 500.0
    track = cam.constraints.new("TRACK_TO")
    track.target = aim
    track.track_axis = "TRACK_NEGATIVE_Z"
    track.up_axis = "UP_Y"
    bpy.context.scene.camera = cam
    return cam, aim


def light(kind, name, location, colour, watts):
    bpy.ops.object.light_add(type=kind, location=location)
    lamp = bpy.context.active_object
    lamp.name = name
    lamp.data.color = colour
    lamp.data.energy = watts
    return lamp


def bake_camera(cam):
    # glTF has no constraints: the camera's aim becomes keys, as Blender's
    # Object > Animation > Bake Action (visual keying) does by hand.
    scene = bpy.context.scene
    bpy.ops.object.select_all(action="DESELECT")
    cam.select_set(True)
    bpy.context.view_layer.objects.active = cam
    bpy.ops.nla.bake(frame_start=scene.frame_start, frame_end=scene.frame_end, only_selected=True,
                     visual_keying=True, clear_constraints=True, bake_types={"OBJECT"})


def export(name):
    bake_camera(bpy.context.scene.camera)
    bpy.ops.export_scene.gltf(
        filepath=os.path.join(out, name),
        export_format="GLB",
        export_cameras=True,
        export_lights=True,
        convert_lighting_mode="COMPAT",  # watts / 4 pi: 12.57 W is intensity 1
        export_animations=True,
    )


# Scene 1: a head turns on a tiled floor while the camera comes closer.
reset(250)
tiles = tiles_picture()
bpy.ops.mesh.primitive_plane_add(size=20)
floor = bpy.context.active_object
floor.name = "Floor"
give(floor, material("Tiles", (1, 1, 1, 1), tiles))
bpy.ops.mesh.primitive_monkey_add(location=(0, 0, 1.2))
head = bpy.context.active_object
head.name = "Head"
bpy.ops.object.shade_smooth()
give(head, material("Gold", (1.0, 0.75, 0.3, 1)))
key(head, 0, rotation=(0, 0, -40))
key(head, 250, rotation=(0, 0, 320))
cam, aim = camera((0, -9, 4), (0, 0, 1))
key(cam, 0, location=(0, -9, 4))
key(cam, 250, location=(3, -4.5, 2.2))
light("POINT", "Key", (3, -3, 5), (1.0, 0.95, 0.85), 12.57)
light("POINT", "Rim", (-4, 3, 3), (0.4, 0.5, 1.0), 8.0)
export("scene1.glb")

# Scene 2: a ring of cubes turns under a spot light; a glass sphere glows.
reset(200)
tiles = tiles_picture()
for i in range(8):
    a = i * math.pi / 4
    bpy.ops.mesh.primitive_cube_add(size=0.8, location=(3 * math.cos(a), 3 * math.sin(a), 0.4))
    cube = bpy.context.active_object
    cube.name = "Cube%d" % (i + 1)
    give(cube, material("Tile%d" % i, (1, 1, 1, 1), tiles))
    key(cube, 0, rotation=(0, 0, 0))
    key(cube, 200, rotation=(360, 0, 180))
bpy.ops.mesh.primitive_uv_sphere_add(radius=1.2, location=(0, 0, 1.2))
ball = bpy.context.active_object
ball.name = "Glass"
bpy.ops.object.shade_smooth()
give(ball, material("Glass", (0.5, 0.8, 1.0, 1), glow=0.3, alpha=0.5))
cam, aim = camera((8, -8, 6), (0, 0, 0.8), 40.0)
key(cam, 0, location=(8, -8, 6))
key(cam, 200, location=(-8, -8, 4))
spot = light("SPOT", "Spot", (0, 0, 8), (1.0, 0.9, 0.7), 25.0)
spot.data.spot_size = math.radians(60)
light("SUN", "Sky", (0, 0, 10), (0.5, 0.6, 0.9), 0.5)
export("scene2.glb")

# Scene 3: the head again, flying through a field of cones.
reset(250)
for i in range(12):
    x, y = (i % 4) * 3 - 4.5, (i // 4) * 6 - 6
    bpy.ops.mesh.primitive_cone_add(radius1=0.8, depth=2.5, location=(x, y, 1.25))
    cone = bpy.context.active_object
    cone.name = "Cone%d" % (i + 1)
    give(cone, material("Cone%d" % i, (0.3 + 0.05 * i, 0.9 - 0.05 * i, 0.6, 1)))
bpy.ops.mesh.primitive_monkey_add(location=(0, -10, 2))
head = bpy.context.active_object
head.name = "Head"
bpy.ops.object.shade_smooth()
give(head, material("Chrome", (0.8, 0.8, 0.9, 1)))
key(head, 0, location=(0, -10, 2), rotation=(0, 0, 0))
key(head, 250, location=(0, 10, 3), rotation=(0, 0, 20))
cam, aim = camera((6, -12, 4), (0, -10, 2))
key(aim, 0, location=(0, -10, 2))
key(aim, 250, location=(0, 10, 3))
key(cam, 0, location=(6, -12, 4))
key(cam, 250, location=(5, 6, 5))
light("POINT", "Lamp", (0, 0, 6), (1, 1, 1), 20.0)
export("scene3.glb")
