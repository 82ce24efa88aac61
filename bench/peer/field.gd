# The field for the peer engine, the same as QuarnPlayer's field game
# (quarn-fixture sample --scene field): COUNT unit cubes on a square grid spaced
# 1.5 apart in the plane z = 0, sharing one material (the 32 x 32 checker with its
# mips, filtered trilinearly without anisotropy, tinted; or the tint alone when
# FLAT), a directional light 40 degrees down and 30 degrees aside (with SHADOWS:
# hard shadows in one orthogonal map, and a red point light in front of the
# field's centre), a 60-degree camera far enough back to see the whole grid.
# The engines' z axes point opposite ways: the scene is the mirror image along z.
# Logs "field first frame" at the first frame, lets 60 frames pass, times the next
# 300 with the real clock, logs "field frame usec U count N" and quits.
# tools/peer-bench.sh writes COUNT, SHADOWS and FLAT into its copy.
extends Spatial

const COUNT = @COUNT@
const SHADOWS = @SHADOWS@
const FLAT = @FLAT@
const SPACING = 1.5

var frames = 0
var start_usec = 0

func checker_texture():
    var image = Image.new()
    image.create(32, 32, false, Image.FORMAT_RGBA8)
    image.lock()
    for y in range(32):
        for x in range(32):
            var v = 1.0 if (x / 8 + y / 8) % 2 == 0 else 0.0
            image.set_pixel(x, y, Color(v, v, v, 1.0))
    image.unlock()
    image.generate_mipmaps()
    var texture = ImageTexture.new()
    texture.create_from_image(image, Texture.FLAG_MIPMAPS | Texture.FLAG_FILTER | Texture.FLAG_REPEAT)
    return texture

func _ready():
    var side = 1
    while side * side < COUNT:
        side += 1
    var half = 0.5 * SPACING * (side - 1)
    var mesh = CubeMesh.new()
    mesh.size = Vector3(1, 1, 1)
    var material = SpatialMaterial.new()
    material.albedo_color = Color(1.0, 0.85, 0.6)
    if not FLAT:
        material.albedo_texture = checker_texture()
    mesh.material = material
    for i in range(COUNT):
        var cube = MeshInstance.new()
        cube.mesh = mesh
        cube.translation = Vector3(SPACING * (i % side) - half, SPACING * (i / side) - half, 0.0)
        add_child(cube)
    var extent = SPACING * side + 1.0
    var distance = 1.1 * extent
    var environment = Environment.new()
    environment.background_mode = Environment.BG_COLOR
    environment.background_color = Color(0.15, 0.2, 0.3)
    environment.ambient_light_color = Color(0.2, 0.2, 0.2)
    var camera = Camera.new()
    camera.fov = 60
    camera.far = distance + 10.0
    camera.translation = Vector3(0, 0, distance)
    camera.environment = environment
    add_child(camera)
    camera.current = true
    var sun = DirectionalLight.new()
    sun.rotation_degrees = Vector3(-40, -30, 0)
    sun.light_color = Color(1.0, 0.96, 0.9)
    sun.light_energy = 0.9
    if SHADOWS:
        sun.shadow_enabled = true
        sun.directional_shadow_mode = DirectionalLight.SHADOW_ORTHOGONAL
        sun.directional_shadow_max_distance = 4.0 * SPACING * side + 20.0
    add_child(sun)
    if SHADOWS:
        var lamp = OmniLight.new()
        lamp.translation = Vector3(0, 0, 1.5)
        lamp.light_color = Color(1.0, 0.1, 0.05)
        lamp.light_energy = 2.0
        lamp.omni_range = max(4.0, extent / 3.0)
        add_child(lamp)

func _process(_delta):
    frames += 1
    if frames == 1:
        print("field first frame")
    if frames == 61:
        start_usec = OS.get_ticks_usec()
    elif frames == 361:
        var usec = float(OS.get_ticks_usec() - start_usec) / 300.0
        print("field frame usec %d count %d" % [int(round(usec)), COUNT])
        get_tree().quit()
