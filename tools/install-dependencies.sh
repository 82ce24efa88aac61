#!/usr/bin/env bash
# Installs every Debian package the player and its tests need. Idempotent; run as root
# (or through sudo). Nothing is downloaded from anywhere but the Debian archive.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build ccache pkg-config git
    # the layer check (tools/check-layers.py)
    python3
    # the linker (about three times faster than GNU ld on the statically linked test binaries)
    lld-16
    # tests and benchmarks (TBB and mimalloc are benchmark baselines only)
    libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev libmimalloc-dev
    # fuzzing (clang's libFuzzer)
    clang
    # platform layer
    libunwind-dev
    # core libraries
    zlib1g-dev libxxhash-dev
    # graphics device (the dense hash map of the device texture map)
    libsparsehash-dev
    # managed scripting runtime (Boehm collector; mcs brings mscorlib and /etc/mono/config;
    # the -dev package gives the headers the runtime library's added entry points build against)
    libmonoboehm-2.0-1 mono-mcs libmono-2.0-dev
    liblz4-dev lzma-dev # archives: LZ4 and the LZMA SDK decoder source
    libvulkan1 mesa-vulkan-drivers # graphics device: Vulkan detection through the loader (lavapipe headless)
    libvulkan-dev vulkan-validationlayers # the Vulkan back end's standard types (no prototypes: every call goes through its entry-point table), and its validation in the tests
    glslang-tools glslang-dev spirv-tools # the fixture tool's Vulkan programs (GLSL compiled to SPIR-V and validated) and the Vulkan device tests' shaders
    libtinyxml-dev # player preferences file
    xdotool libpng-dev # the window icon, and the window tests that drive the player from outside
    libsdl2-dev libgl-dev libegl-dev xvfb xauth # the OpenGL back end and its tests (Mesa, X or offscreen EGL)
    libx11-dev # the window's own size from the X server (full screen without a window manager)
    libpng-dev # golden images of the OpenGL draw tests
    # image library: JPG codec, EXR writer, stb_image_resize and stb_dxt; libsquish is
    # the DXT test oracle and benchmark baseline only
    libjpeg62-turbo-dev libtinyexr-dev libstb-dev libsquish-dev
    librecast-dev # run-time nav-mesh building (Recast only; the run-time mesh and queries are our own)
    libssl-dev # machine identity: MD5 and SHA-1 digests, RSA signature checks
    libcurl4-openssl-dev # web requests: HTTP and HTTPS transfers (libcurl over OpenSSL)
    libvorbis-dev libxmp-dev # audio kit: Ogg Vorbis decoding (and encoding for the clip writer), tracker modules
    libpolyclipping-dev libglu1-mesa-dev # 2D collider paths: Clipper's unions and cleaning, GLU's tessellator
    rapidjson-dev # the JSON document, reader and writer
    x11-apps # xwd: the player tests capture its window from outside
    libfreetype-dev fonts-dejavu-core # text module: FreeType, and the DejaVu faces of the built-in font and the font tests
    libvpx-dev libwebm-dev libtheora-dev # video: VP8 decoding (and encoding for the clip writer), the WebM parser, Theora movies
    ffmpeg sox # the video, movie and Vorbis tests: clips and streams made by the standard encoders at test time, and their own decodes to compare against
    libwebsockets-dev # network transport: the web-socket host (TLS through its OpenSSL)
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "All ${#packages[@]} packages are installed."
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
