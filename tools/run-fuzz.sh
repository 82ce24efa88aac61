#!/bin/sh
# Builds the fuzz targets (serialized files, the stored-object manager, archives, the
# PNG and JPG decoders, the shader read, the material read, the player preferences, the
# Mesh stored form, the Texture2D stored form, the Cubemap, Texture3D and texture array
# stored forms, crunched texture data, script fields, the input manager's cluster
# snapshot, a cluster slave's frame state, the 2D physics classes' stored forms, the canvas classes' stored forms, the immediate-mode GUI's event dispatch, the audio data, the audio downloads, the mixer runtime's constants, the NavMeshData stored form, one nav-mesh tile, the navigation classes on a walking agent, carving, the asset-bundle caches' info files, asset bundles,
# the renderer classes and settings, the occlusion kit's tomes, the shadow maps' geometry, the animation runtime's blobs, the animator controllers, the avatar evaluation, the clips and the legacy Animation component, avatars and avatar masks, the JSON reader, the web-camera capture over scripted devices, a web-socket peer's frames, the fonts, the PlayableDirector) with clang in one build directory, so that the
# engine is built once for all of them, and runs them over copies of their seed corpora,
# side by side in lanes (one per core, at most six; QUARN_FUZZ_LANES), each fuzzer
# on the engine's system heap (the targets set it up) so that AddressSanitizer sees every
# block.
#   tools/run-fuzz.sh [seconds] [build dir]
# The build dir (default build/fuzz) is configured here from the engine's tree with the
# fuzzers alone (QUARN_BUILD_FUZZERS, no tests); a test build that carries the fuzzers
# (the test command's build/test) is used as it is configured. The program, its links,
# the working corpora and the logs are in <build dir>/fuzzers.
# The seconds (default 60) are each lane's fuzzing time, about the run's wall time. Every
# fuzzer that runs gets at least QUARN_FUZZ_MIN_SECONDS (default 10) and the lanes' time
# is shared among those that run: when the lanes cannot give every fuzzer that much, a
# rotating set of them runs, consecutive in the list below from turn x set size, turn
# QUARN_FUZZ_ROTATION (default: the count of commits of the tree's HEAD, so that a
# given tree always runs the same set and successive commits take the next ones). The
# run prints its turn, its set and the seconds each.
# QUARN_FUZZ_EACH=<seconds> runs every fuzzer for that long instead (no rotation; the
# test command's long mode), QUARN_FUZZ_ONLY="<name> ..." (names as in the list below:
# texture_record, streamed_record, navmesh, ...) runs only those, each for the
# given seconds: QUARN_FUZZ_ONLY=texture_record tools/run-fuzz.sh 3600 runs that one for
# an hour.
# QUARN_FUZZ_BUILD_ONLY=1 builds them and ends there.
# With QUARN_FUZZ_REGENERATE_SEEDS=1 the seed corpus in the tree is written anew by
# the engine's own serialized file writer first.
# Each fuzzer writes its own seeds (QUARN_FUZZ_WRITE_SEEDS_TO=<folder> <fuzzer>), so that
# every fuzzer's source is compiled and linked once.
set -eu
# A folder named from outside would make every fuzzer below write seeds and end.
unset QUARN_FUZZ_WRITE_SEEDS_TO

lane_seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
# The build folder: one of its own (below), or a build of the engine configured with
# QUARN_BUILD_FUZZERS and the tests (the test command's test build), whose configuration
# is left as it is. The program, its links, the working corpora and the logs are in its
# "fuzzers" folder.
cmake_build="${2:-$root/build/fuzz}"
build="$cmake_build/fuzzers"
source="$root/Runtime/serialization/fuzz"
seeds="$source/corpus"

# QUARN_UNITY_BUILD=ON batches the engine's sources as in the test builds. The build's
# ccache statistics are printed after it.
build_start=$(date +%s)
cache="$cmake_build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache"; then
    echo "$cmake_build was configured from another folder (an earlier layout of the fuzz build): remove it first" >&2
    exit 2
fi
if [ -f "$cache" ] && grep -qx 'QUARN_BUILD_TESTS:BOOL=ON' "$cache"; then
    if ! grep -qx 'QUARN_BUILD_FUZZERS:BOOL=ON' "$cache"; then
        echo "$cmake_build is a test build without the fuzzers (QUARN_BUILD_FUZZERS=ON, clang)" >&2
        exit 2
    fi
else
    # Line tables only: the fuzzers' reports need no more, and they compile faster. -O1
    # as the sanitizers recommend by default (QUARN_FUZZ_OPTIMIZATION: -O0 compiles the
    # engine about twice as fast, for fewer runs per second).
    optimization="${QUARN_FUZZ_OPTIMIZATION:--O1}"
    CC=clang CXX=clang++ cmake -S "$root" -B "$cmake_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimization -gline-tables-only -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$optimization -gline-tables-only -DNDEBUG" \
        -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF -DQUARN_BUILD_FUZZERS=ON -DQUARN_SANITIZE=address,undefined \
        -DQUARN_UNITY_BUILD="${QUARN_UNITY_BUILD:-OFF}" >/dev/null
fi
rm -f "$cmake_build/ccache-stats.log"
# The fuzzers, in rotation order; each runs as fuzz_<name> below, its target <name>_fuzzer.
fuzzers="serialized_file stored_object archive image_decoder shader_read material_read prefs mesh texture_record streamed_record script_fields input_state cluster_sync physics2d audio_data audio_stream audio_mixer decrunch navmesh navtile nav_agent navcarve cache_info occlusion_tome shadow renderer anim_blob anim_controller avatar_eval anim_clip avatar_asset animator json webcam_device native_input canvas gui_event asset_bundle font sprite terrain tree_wind particle_system command_buffer tilemap vulkan_pso_cache vulkan_program expression legacy_particles gi_data transport_packet web_socket legacy_network master_server video_media movie web_response event_archive service_config xr_records procedural_package procedural_cache director"
if [ -n "${QUARN_FUZZ_ONLY:-}" ]; then
    for fuzzer in $QUARN_FUZZ_ONLY; do
        case " $fuzzers " in
        *" $fuzzer "*) ;;
        *)
            echo "QUARN_FUZZ_ONLY: no fuzzer named $fuzzer (the names: $fuzzers)" >&2
            exit 2
            ;;
        esac
    done
    fuzzers="$QUARN_FUZZ_ONLY"
fi
# Every target is in one program, quarn_fuzzers, started by a link named after the target
# (Runtime/serialization/fuzz/CMakeLists.txt).
cmake --build "$cmake_build" --target quarn_fuzzers
if command -v ccache >/dev/null && [ -f "$cmake_build/ccache-stats.log" ]; then
    echo "ccache, fuzz build ($cmake_build/ccache-stats.log):"
    CCACHE_STATSLOG="$cmake_build/ccache-stats.log" ccache --show-log-stats
fi
echo "fuzz build: $(($(date +%s) - build_start)) s"
# QUARN_FUZZ_BUILD_ONLY=1: the build alone (the test command builds the fuzzers beside
# its other phases and runs them later).
if [ "${QUARN_FUZZ_BUILD_ONLY:-0}" = "1" ]; then
    exit 0
fi

# New inputs the fuzzer finds go to a working corpus, never into the tree.
fuzz_serialized_file() {
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$seeds"
        mkdir -p "$seeds"
        QUARN_FUZZ_WRITE_SEEDS_TO="$seeds" "$build/serialized_file_fuzzer"
    fi
    work="$build/corpus"
    mkdir -p "$work" "$build/artifacts"
    cp "$seeds"/* "$work"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        "$build/serialized_file_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work"
}

# The stored-object manager over its own seeds (the fixture sets), for as long.
fuzz_stored_object() {
    object_seeds="$source/stored-object-corpus"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$object_seeds"
        mkdir -p "$object_seeds"
        QUARN_FUZZ_WRITE_SEEDS_TO="$object_seeds" "$build/stored_object_fuzzer"
    fi
    object_work="$build/stored-object-corpus"
    mkdir -p "$object_work" "$build/artifacts"
    cp "$object_seeds"/* "$object_work"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/stored_object_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$build/artifacts/stored-object-" -print_final_stats=1 "$object_work"
}

# The archive reader (header, tables, directory, legacy layouts, block decoders),
# seeded with archives of the engine's own writer and the legacy layouts.
fuzz_archive() {
    archive_source="$root/Runtime/files/archive/fuzz"
    archive_build="$build/archive"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$archive_source/corpus"
        mkdir -p "$archive_source/corpus"
        QUARN_FUZZ_WRITE_SEEDS_TO="$archive_source/corpus" "$build/archive_fuzzer"
    fi
    mkdir -p "$archive_build/corpus" "$archive_build/artifacts"
    cp "$archive_source/corpus"/* "$archive_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/archive_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=4096 -timeout=10 -max_len=65536 \
        -artifact_prefix="$archive_build/artifacts/" -print_final_stats=1 "$archive_build/corpus"
}

# The PNG and JPG decoders (ImageDecoder::OpenMemory and ReadImage), seeded with files of
# the engine's own encoders; the corpus is written by the seed writer each run.
fuzz_image_decoder() {
    image_build="$build/image"
    rm -rf "$image_build/corpus"
    mkdir -p "$image_build/corpus" "$image_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$image_build/corpus" "$build/image_decoder_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/image_decoder_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$image_build/artifacts/" -print_final_stats=1 "$image_build/corpus"
}

# The shader read (record, parsed form, slice decoding, program lookups), seeded with
# the "shaders" fixture set's records; the corpus is written by the seed writer each run.
fuzz_shader_read() {
    shader_build="$build/shader"
    rm -rf "$shader_build/corpus"
    mkdir -p "$shader_build/corpus" "$shader_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$shader_build/corpus" "$build/shader_read_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/shader_read_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$shader_build/artifacts/" -print_final_stats=1 "$shader_build/corpus"
}

# The material read (record, saved maps, tags, pass switches), seeded with the
# "shaders" fixture set's materials and the engine writer's; written each run.
fuzz_material_read() {
    material_build="$build/material"
    rm -rf "$material_build/corpus"
    mkdir -p "$material_build/corpus" "$material_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$material_build/corpus" "$build/material_read_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/material_read_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$material_build/artifacts/" -print_final_stats=1 "$material_build/corpus"
}

# The player preferences reader, seeded with files of the store's own writer and one
# nested 40,000 deep (120 KB, hence the longer inputs); its share as the others'.
fuzz_prefs() {
    prefs_source="$root/Runtime/services/fuzz"
    prefs_build="$build/prefs"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$prefs_source/corpus"
        mkdir -p "$prefs_source/corpus"
        QUARN_FUZZ_WRITE_SEEDS_TO="$prefs_source/corpus" "$build/prefs_fuzzer"
    fi
    mkdir -p "$prefs_build/corpus" "$prefs_build/artifacts"
    cp "$prefs_source/corpus"/* "$prefs_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/prefs_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=262144 \
        -artifact_prefix="$prefs_build/artifacts/" -print_final_stats=1 "$prefs_build/corpus"
}

# The Mesh stored form, seeded with meshes of the engine's own writer; its share of the
# total above.
fuzz_mesh() {
    mesh_source="$root/Runtime/meshes/fuzz"
    mesh_build="$build/mesh"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$mesh_source/corpus"
        mkdir -p "$mesh_source/corpus"
        QUARN_FUZZ_WRITE_SEEDS_TO="$mesh_source/corpus" "$build/mesh_fuzzer"
    fi
    mkdir -p "$mesh_build/corpus" "$mesh_build/artifacts"
    cp "$mesh_source/corpus"/* "$mesh_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/mesh_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$mesh_build/artifacts/" -print_final_stats=1 "$mesh_build/corpus"
}

# The Texture2D stored form, seeded with the records of the "textures" fixture set,
# written by the seed writer each run; its share of the total above.
fuzz_texture_record() {
    texture_build="$build/texture"
    rm -rf "$texture_build/corpus"
    mkdir -p "$texture_build/corpus" "$texture_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$texture_build/corpus" "$build/texture_record_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/texture_record_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$texture_build/artifacts/" -print_final_stats=1 "$texture_build/corpus"
}

# The Cubemap and Texture3D stored forms, seeded with the "streamed" fixture set's cube
# and records of the seed writer, written each run; its share of the total above.
fuzz_streamed_record() {
    streamed_build="$build/streamed"
    rm -rf "$streamed_build/corpus"
    mkdir -p "$streamed_build/corpus" "$streamed_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$streamed_build/corpus" "$build/streamed_record_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/streamed_record_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$streamed_build/artifacts/" -print_final_stats=1 "$streamed_build/corpus"
}

# Script fields: a script object of every field kind read from the bytes, streamed in
# either byte order and by type tree, seeded with objects of the engine's own writer;
# its share of the total above. The managed runtime's own allocations are not leaks.
fuzz_script_fields() {
    fields_source="$root/Runtime/Mono/fuzz"
    fields_build="$build/script-fields"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$fields_source/corpus"
        mkdir -p "$fields_source/corpus"
        QUARN_FUZZ_WRITE_SEEDS_TO="$fields_source/corpus" MONO_DEBUG="${MONO_DEBUG:-no-gdb-backtrace}" \
            LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}" "$build/script_fields_fuzzer"
    fi
    mkdir -p "$fields_build/corpus" "$fields_build/artifacts"
    cp "$fields_source/corpus"/* "$fields_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" MONO_DEBUG="${MONO_DEBUG:-no-gdb-backtrace}" \
        LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}" "$build/script_fields_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$fields_build/artifacts/" -print_final_stats=1 "$fields_build/corpus"
}

# The input manager's cluster snapshot, seeded with snapshots of managers set up as
# the tests set them up; its share of the total above.
fuzz_webcam_device() {
    webcam_source="$root/platform/linux/fuzz/webcam-device-corpus"
    webcam_build="$build/webcam-device"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$webcam_source"
        mkdir -p "$webcam_source"
        QUARN_FUZZ_WRITE_SEEDS_TO="$webcam_source" "$build/webcam_device_fuzzer"
    fi
    mkdir -p "$webcam_build/corpus" "$webcam_build/artifacts"
    cp "$webcam_source"/* "$webcam_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/webcam_device_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -max_len=4096 \
        -artifact_prefix="$webcam_build/artifacts/" -print_final_stats=1 "$webcam_build/corpus"
}

fuzz_input_state() {
    input_source="$root/Runtime/input/fuzz/input-state-corpus"
    input_build="$build/input-state"
    if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
        rm -rf "$input_source"
        mkdir -p "$input_source"
        QUARN_FUZZ_WRITE_SEEDS_TO="$input_source" "$build/input_state_fuzzer"
    fi
    mkdir -p "$input_build/corpus" "$input_build/artifacts"
    cp "$input_source"/* "$input_build/corpus"/
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/input_state_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -max_len=65536 \
        -artifact_prefix="$input_build/artifacts/" -print_final_stats=1 "$input_build/corpus"
}

# The native input system's script records queued from two threads and flushed, seeded
# with batches of the record builders written each run; its share of the total above.
fuzz_native_input() {
    native_input_build="$build/native-input"
    rm -rf "$native_input_build/corpus"
    mkdir -p "$native_input_build/corpus" "$native_input_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$native_input_build/corpus" "$build/native_input_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/native_input_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$native_input_build/artifacts/" -print_final_stats=1 "$native_input_build/corpus"
}

# The XR back-end records: plug-in descriptors through registration and the mock
# head-mounted display's record and queries, seeded by the seed writer each run.
fuzz_xr_records() {
    xr_records_build="$build/xr-records"
    rm -rf "$xr_records_build/corpus"
    mkdir -p "$xr_records_build/corpus" "$xr_records_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$xr_records_build/corpus" "$build/xr_records_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/xr_records_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$xr_records_build/artifacts/" -print_final_stats=1 "$xr_records_build/corpus"
}

# The 2D physics classes' stored forms (streamed and through their type trees, old
# versions too), seeded by the seed writer each run; its share of the total above.
fuzz_physics2d() {
    physics2d_build="$build/physics2d"
    rm -rf "$physics2d_build/corpus"
    mkdir -p "$physics2d_build/corpus" "$physics2d_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$physics2d_build/corpus" "$build/physics2d_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/physics2d_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$physics2d_build/artifacts/" -print_final_stats=1 "$physics2d_build/corpus"
}

# The grid and tilemap classes' stored forms (streamed and through their type trees),
# then the queries, one chunk build and the collider's paths, seeded by the seed writer.
fuzz_tilemap() {
    tilemap_build="$build/tilemap"
    rm -rf "$tilemap_build/corpus"
    mkdir -p "$tilemap_build/corpus" "$tilemap_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$tilemap_build/corpus" "$build/tilemap_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/tilemap_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$tilemap_build/artifacts/" -print_final_stats=1 "$tilemap_build/corpus"
}

# A cluster slave's frame state from its master (random words, input and time snapshots,
# cluster input values), applied and run through the fixed steps, the clock update and
# the frame pacing, seeded with states of the master's writer each run.
fuzz_cluster_sync() {
    cluster_build="$build/cluster_sync"
    rm -rf "$cluster_build/corpus"
    mkdir -p "$cluster_build/corpus" "$cluster_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$cluster_build/corpus" "$build/cluster_sync_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/cluster_sync_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
        -artifact_prefix="$cluster_build/artifacts/" -print_final_stats=1 "$cluster_build/corpus"
}

# Datagrams of a transport host with connected connections, seeded by the transport's
# own packet writers each run.
fuzz_transport_packet() {
    transport_build="$build/transport_packet"
    rm -rf "$transport_build/corpus"
    mkdir -p "$transport_build/corpus" "$transport_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$transport_build/corpus" "$build/transport_packet_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/transport_packet_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
        -artifact_prefix="$transport_build/artifacts/" -print_final_stats=1 "$transport_build/corpus"
}

# A hostile peer's frames (or raw bytes) through the web-socket host's server over a
# loopback connection, each input a connection of its own, seeded with frames of the
# format's corners each run.
fuzz_web_socket() {
    socket_build="$build/web_socket"
    rm -rf "$socket_build/corpus"
    mkdir -p "$socket_build/corpus" "$socket_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$socket_build/corpus" "$build/web_socket_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/web_socket_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$socket_build/artifacts/" -print_final_stats=1 "$socket_build/corpus"
}

# Messages, named calls, datagrams and state streams of a connected legacy server and
# client, seeded by the layer's own message writers each run.
fuzz_legacy_network() {
    legacy_build="$build/legacy_network"
    rm -rf "$legacy_build/corpus"
    mkdir -p "$legacy_build/corpus" "$legacy_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$legacy_build/corpus" "$build/legacy_network_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/legacy_network_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
        -artifact_prefix="$legacy_build/artifacts/" -print_final_stats=1 "$legacy_build/corpus"
}

# The master server's messages and the table service's tables, seeded by the layer's
# own writers each run.
fuzz_master_server() {
    master_build="$build/master_server"
    rm -rf "$master_build/corpus"
    mkdir -p "$master_build/corpus" "$master_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$master_build/corpus" "$build/master_server_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/master_server_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
        -artifact_prefix="$master_build/artifacts/" -print_final_stats=1 "$master_build/corpus"
}

# The canvas classes' stored forms and one frame's canvas work, seeded by the engine's
# own writer each run.
fuzz_canvas() {
    canvas_build="$build/canvas"
    rm -rf "$canvas_build/corpus"
    mkdir -p "$canvas_build/corpus" "$canvas_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$canvas_build/corpus" "$build/canvas_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/canvas_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$canvas_build/artifacts/" -print_final_stats=1 "$canvas_build/corpus"
}

# The immediate-mode GUI's event dispatch, seeded by the seed writer each run.
fuzz_gui_event() {
    gui_event_build="$build/gui_event"
    rm -rf "$gui_event_build/corpus"
    mkdir -p "$gui_event_build/corpus" "$gui_event_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$gui_event_build/corpus" "$build/gui_event_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/gui_event_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$gui_event_build/artifacts/" -print_final_stats=1 "$gui_event_build/corpus"
}

# The text module's font stored forms (woken over FreeType, characters requested and
# laid out) and UTF-16 tagged texts, seeded by the seed writer each run (the DejaVu
# seeds are larger than the other fuzzers' inputs); its share of the total above.
fuzz_font() {
    font_build="$build/font"
    rm -rf "$font_build/corpus"
    mkdir -p "$font_build/corpus" "$font_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$font_build/corpus" "$build/font_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/font_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=1048576 \
        -artifact_prefix="$font_build/artifacts/" -print_final_stats=1 "$font_build/corpus"
}

# The sprites' stored forms (sprites, render data in both forms, atlases), seeded by
# the seed writer each run; its share of the total above.
fuzz_sprite() {
    sprite_build="$build/sprite"
    rm -rf "$sprite_build/corpus"
    mkdir -p "$sprite_build/corpus" "$sprite_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$sprite_build/corpus" "$build/sprite_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/sprite_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 \
        -artifact_prefix="$sprite_build/artifacts/" -print_final_stats=1 "$sprite_build/corpus"
}

# The particle system's stored forms (streamed and through type trees of older
# versions), played for ten steps and drawn into memory, seeded by the seed writer each
# run; its share of the total above.
fuzz_particle_system() {
    particle_build="$build/particle-system"
    rm -rf "$particle_build/corpus"
    mkdir -p "$particle_build/corpus" "$particle_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$particle_build/corpus" "$build/particle_system_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/particle_system_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 \
        -artifact_prefix="$particle_build/artifacts/" -print_final_stats=1 "$particle_build/corpus"
}

# The legacy particles: emission, animation, collision with a floor and quad writing
# over fuzzed stored components and meshes (strips, 32-bit indices), seeded by the seed
# writer each run; its share of the total above.
# The realtime-GI data files, each of the eight kinds through its loader, and scene
# mappings through their lookups, seeded by the project's GI writer each run; its share
# of the total above.
fuzz_gi_data() {
    gi_build="$build/gi-data"
    rm -rf "$gi_build/corpus"
    mkdir -p "$gi_build/corpus" "$gi_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$gi_build/corpus" "$build/gi_data_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/gi_data_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 \
        -artifact_prefix="$gi_build/artifacts/" -print_final_stats=1 "$gi_build/corpus"
}

fuzz_legacy_particles() {
    legacy_build="$build/legacy-particles"
    rm -rf "$legacy_build/corpus"
    mkdir -p "$legacy_build/corpus" "$legacy_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$legacy_build/corpus" "$build/legacy_particles_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/legacy_particles_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 \
        -artifact_prefix="$legacy_build/artifacts/" -print_final_stats=1 "$legacy_build/corpus"
}

# The audio kit's sound decoding (bank, WAV, raw PCM) with locking and mixing, seeded
# with files of the project's own writers; the corpus is written each run. Its share of
# the total above.
fuzz_audio_data() {
    audio_build="$build/audio"
    rm -rf "$audio_build/corpus"
    mkdir -p "$audio_build/corpus" "$audio_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$audio_build/corpus" "$build/audio_data_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/audio_data_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$audio_build/artifacts/" -print_final_stats=1 "$audio_build/corpus"
}

# Audio downloads arriving in pieces, read by the kit through the sound-data file
# callbacks as Vorbis, WAV and the four tracker types, seeded with files of the
# project's own writers; the corpus is written each run. Its share of the total above.
fuzz_audio_stream() {
    stream_build="$build/audio-stream"
    rm -rf "$stream_build/corpus"
    mkdir -p "$stream_build/corpus" "$stream_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$stream_build/corpus" "$build/audio_stream_fuzzer"
    # A tracker module is decoded whole at open, up to ten minutes of audio: with many
    # channels that takes about 40 s in this unoptimised, sanitized build, so one input
    # may run for 90 s.
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/audio_stream_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=90 -max_len=65536 \
        -artifact_prefix="$stream_build/artifacts/" -print_final_stats=1 "$stream_build/corpus"
}

# Bytes as a WebM file through the WebM source (open, RGBA and plane decoding, seeks,
# skips, audio), seeded with the project's WebM writer's clips and variants; the corpus
# is written each run. Its share of the total above.
fuzz_video_media() {
    video_build="$build/video-media"
    rm -rf "$video_build/corpus"
    mkdir -p "$video_build/corpus" "$video_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$video_build/corpus" "$build/video_media_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/video_media_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$video_build/artifacts/" -print_final_stats=1 "$video_build/corpus"
}

# Bytes as an Ogg movie through MoviePlayback (load, playback paced into an image under
# a stepped clock, rewinds and stops), seeded with the project's Ogg movie writer's
# movies and variants; the corpus is written each run. Its share of the total above.
fuzz_movie() {
    movie_build="$build/movie"
    rm -rf "$movie_build/corpus"
    mkdir -p "$movie_build/corpus" "$movie_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$movie_build/corpus" "$build/movie_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/movie_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$movie_build/artifacts/" -print_final_stats=1 "$movie_build/corpus"
}

# A request's responses (status, header lines, announced lengths, body chunks) through
# the redirects, the header list and the buffer, script and file handlers, seeded with
# the test server's responses; the corpus is written each run. Its share of the total.
fuzz_web_response() {
    web_build="$build/web-response"
    rm -rf "$web_build/corpus"
    mkdir -p "$web_build/corpus" "$web_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$web_build/corpus" "$build/web_response_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/web_response_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$web_build/artifacts/" -print_final_stats=1 "$web_build/corpus"
}

# An event block folder ("e", "s", "g", "d") through loading, both batch builders and a
# save and load again, seeded with blocks the archive's writer saved; the corpus is
# written each run. Its share of the total.
fuzz_event_archive() {
    event_build="$build/event-archive"
    rm -rf "$event_build/corpus"
    mkdir -p "$event_build/corpus" "$event_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$event_build/corpus" "$build/event_archive_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/event_archive_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=16384 \
        -artifact_prefix="$event_build/artifacts/" -print_final_stats=1 "$event_build/corpus"
}

# The connected services' configuration document by section and the stored "values"
# text, seeded with what their writers produce; the corpus is written each run. Its
# share of the total.
fuzz_service_config() {
    config_build="$build/service-config"
    rm -rf "$config_build/corpus"
    mkdir -p "$config_build/corpus" "$config_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$config_build/corpus" "$build/service_config_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/service_config_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=16384 \
        -artifact_prefix="$config_build/artifacts/" -print_final_stats=1 "$config_build/corpus"
}

# The mixer runtime over constants described by bytes (built, created, updated,
# queried, destroyed), seeded with the encodings of valid mixers written each run; its
# share of the total above.
fuzz_audio_mixer() {
    mixer_build="$build/audio-mixer"
    rm -rf "$mixer_build/corpus"
    mkdir -p "$mixer_build/corpus" "$mixer_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$mixer_build/corpus" "$build/audio_mixer_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/audio_mixer_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$mixer_build/artifacts/" -print_final_stats=1 "$mixer_build/corpus"
}

# Crunched texture data (DecrunchTextureData), seeded with data of the tests' crunch
# writer, written by the seed writer each run; its share of the total above.
fuzz_decrunch() {
    decrunch_build="$build/decrunch"
    rm -rf "$decrunch_build/corpus"
    mkdir -p "$decrunch_build/corpus" "$decrunch_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$decrunch_build/corpus" "$build/decrunch_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/decrunch_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$decrunch_build/artifacts/" -print_final_stats=1 "$decrunch_build/corpus"
}

# The NavMeshData stored form (both readers, both byte orders, loaded and searched) and
# one nav-mesh tile (both byte orders, added, looked up, searched), seeded with grid
# tiles; the corpora are written by the seed writers each run.
fuzz_nav() {
    nav="$1"
    nav_build="$build/$nav"
    rm -rf "$nav_build/corpus"
    mkdir -p "$nav_build/corpus" "$nav_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$nav_build/corpus" "$build/${nav}_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/${nav}_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$nav_build/artifacts/" -print_final_stats=1 "$nav_build/corpus"
}
fuzz_navmesh() { fuzz_nav navmesh; }
fuzz_navtile() { fuzz_nav navtile; }
# The navigation classes' stored forms (project settings, scene settings, agent; both
# byte orders, both readers) on an agent walking over a grid surface.
fuzz_nav_agent() { fuzz_nav nav_agent; }
# Carving: tile blocks and shapes carved (every carved block must load), obstacles' and
# links' stored forms stepped over a carving grid surface.
fuzz_navcarve() { fuzz_nav navcarve; }

# The TerrainData stored form (both readers, both byte orders, the type tree also with
# version-1 records), checked, awoken, height-sampled and put through one level choice,
# seeded with the engine writer's maps; the corpus is written by the seed writer each run.
fuzz_terrain() {
    terrain_build="$build/terrain"
    rm -rf "$terrain_build/corpus"
    mkdir -p "$terrain_build/corpus" "$terrain_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$terrain_build/corpus" "$build/terrain_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/terrain_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$terrain_build/artifacts/" -print_final_stats=1 "$terrain_build/corpus"
}

# The trees' and wind's stored forms (wind asset, wind zone, tree, a TerrainData's tree
# records) in both byte orders and both readers, the wind driven at three times and the
# trees drawn once on the null device, seeded with the classes' own writers.
fuzz_tree_wind() {
    tree_wind_build="$build/tree-wind"
    rm -rf "$tree_wind_build/corpus"
    mkdir -p "$tree_wind_build/corpus" "$tree_wind_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$tree_wind_build/corpus" "$build/tree_wind_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/tree_wind_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$tree_wind_build/artifacts/" -print_final_stats=1 "$tree_wind_build/corpus"
}

# The asset-bundle caches' info files (version info and cache info), seeded with files
# of the caches' own writers, written by the seed writer each run; its share of the total.
fuzz_cache_info() {
    cache_build="$build/cache-info"
    rm -rf "$cache_build/corpus"
    mkdir -p "$cache_build/corpus" "$cache_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$cache_build/corpus" "$build/cache_info_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/cache_info_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$cache_build/artifacts/" -print_final_stats=1 "$cache_build/corpus"
}

# Asset bundles (loads from bytes and from a file, the stored bundle and manifest
# objects), seeded by the fixture's bundle writer each run; its share of the total.
fuzz_asset_bundle() {
    bundle_build="$build/asset-bundle"
    rm -rf "$bundle_build/corpus"
    mkdir -p "$bundle_build/corpus" "$bundle_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$bundle_build/corpus" "$build/asset_bundle_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/asset_bundle_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$bundle_build/artifacts/" -print_final_stats=1 "$bundle_build/corpus"
}

# The occlusion kit's tomes, seeded by the seed writer each run; its share of the total.
fuzz_occlusion_tome() {
    occlusion_build="$build/occlusion-tome"
    rm -rf "$occlusion_build/corpus"
    mkdir -p "$occlusion_build/corpus" "$occlusion_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$occlusion_build/corpus" "$build/occlusion_tome_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/occlusion_tome_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$occlusion_build/artifacts/" -print_final_stats=1 "$occlusion_build/corpus"
}

# The shadow computations over hostile cameras, lights and boxes, seeded by the seed
# writer each run; its share of the total.
fuzz_shadow() {
    shadow_build="$build/shadow"
    rm -rf "$shadow_build/corpus"
    mkdir -p "$shadow_build/corpus" "$shadow_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$shadow_build/corpus" "$build/shadow_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/shadow_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$shadow_build/artifacts/" -print_final_stats=1 "$shadow_build/corpus"
}

# Command-buffer streams executed on the null device, seeded by the engine's recorders
# each run; its share of the total.
fuzz_command_buffer() {
    command_buffer_build="$build/command_buffer"
    rm -rf "$command_buffer_build/corpus"
    mkdir -p "$command_buffer_build/corpus" "$command_buffer_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$command_buffer_build/corpus" "$build/command_buffer_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/command_buffer_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$command_buffer_build/artifacts/" -print_final_stats=1 "$command_buffer_build/corpus"
}

# The Vulkan pipeline cache file's load, seeded each run by the cache's own save over
# the scripted driver; its share of the total.
# Stored Vulkan programs over the scripted driver, seeded with the fixture's programs.
fuzz_vulkan_program() {
    program_build="$build/vulkan_program"
    rm -rf "$program_build/corpus"
    mkdir -p "$program_build/corpus" "$program_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$program_build/corpus" "$build/vulkan_program_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/vulkan_program_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=16384 \
        -artifact_prefix="$program_build/artifacts/" -print_final_stats=1 "$program_build/corpus"
}

# The Vulkan programs' expression texts, seeded with the language's test texts.
fuzz_expression() {
    expression_build="$build/expression"
    rm -rf "$expression_build/corpus"
    mkdir -p "$expression_build/corpus" "$expression_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$expression_build/corpus" "$build/expression_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/expression_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$expression_build/artifacts/" -print_final_stats=1 "$expression_build/corpus"
}

# The procedural kit's linker and engine over hostile packages, and the same bytes as a
# preset and a visibility expression; seeded by the project's package writer, an
# exported preset and expressions.
fuzz_procedural_package() {
    procedural_build="$build/procedural_package"
    rm -rf "$procedural_build/corpus"
    mkdir -p "$procedural_build/corpus" "$procedural_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$procedural_build/corpus" "$build/procedural_package_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/procedural_package_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=16384 \
        -artifact_prefix="$procedural_build/artifacts/" -print_final_stats=1 "$procedural_build/corpus"
}

# The procedural output cache's files through validation and reading; seeded by the
# cache's own writer.
fuzz_procedural_cache() {
    procedural_cache_build="$build/procedural_cache"
    rm -rf "$procedural_cache_build/corpus"
    mkdir -p "$procedural_cache_build/corpus" "$procedural_cache_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$procedural_cache_build/corpus" "$build/procedural_cache_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/procedural_cache_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$procedural_cache_build/artifacts/" -print_final_stats=1 "$procedural_cache_build/corpus"
}

fuzz_vulkan_pso_cache() {
    pso_build="$build/vulkan_pso_cache"
    rm -rf "$pso_build/corpus"
    mkdir -p "$pso_build/corpus" "$pso_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$pso_build/corpus" "$build/vulkan_pso_cache_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/vulkan_pso_cache_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=4096 \
        -artifact_prefix="$pso_build/artifacts/" -print_final_stats=1 "$pso_build/corpus"
}

# The renderer classes' and the settings' stored forms (streamed and through their type
# trees, old versions too), seeded by the seed writer each run; its share of the total.
fuzz_renderer() {
    renderer_build="$build/renderer"
    rm -rf "$renderer_build/corpus"
    mkdir -p "$renderer_build/corpus" "$renderer_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$renderer_build/corpus" "$build/renderer_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/renderer_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$renderer_build/artifacts/" -print_final_stats=1 "$renderer_build/corpus"
}

# The animation runtime's blobs (clips, skeletons, avatar constants; streamed and
# through their type trees, older versions too), seeded by the seed writer each run;
# its share of the total.
fuzz_anim_blob() {
    anim_build="$build/anim"
    rm -rf "$anim_build/corpus"
    mkdir -p "$anim_build/corpus" "$anim_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$anim_build/corpus" "$build/anim_blob_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/anim_blob_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$anim_build/artifacts/" -print_final_stats=1 "$anim_build/corpus"
}

# The animator controllers (controllers, memories of the locomotion controller and
# muscle clips, read and stepped on fake playables), seeded by the seed writer each
# run; its share of the total.
fuzz_anim_controller() {
    controller_build="$build/anim-controller"
    rm -rf "$controller_build/corpus"
    mkdir -p "$controller_build/corpus" "$controller_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$controller_build/corpus" "$build/anim_controller_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/anim_controller_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$controller_build/artifacts/" -print_final_stats=1 "$controller_build/corpus"
}

# The avatar evaluation (avatar constants and memories, a memory run through one
# update of the walking humanoid with the input's delta time and goal), seeded by the
# seed writer each run; its share of the total.
fuzz_avatar_eval() {
    avatar_build="$build/avatar-eval"
    rm -rf "$avatar_build/corpus"
    mkdir -p "$avatar_build/corpus" "$avatar_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$avatar_build/corpus" "$build/avatar_eval_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/avatar_eval_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$avatar_build/artifacts/" -print_final_stats=1 "$avatar_build/corpus"
}

# Clips and the legacy Animation component (streamed and through their type trees, older
# versions too), sampled and played on a small hierarchy; seeded by the seed writer each
# run; its share of the total.
fuzz_anim_clip() {
    clip_build="$build/anim-clip"
    rm -rf "$clip_build/corpus"
    mkdir -p "$clip_build/corpus" "$clip_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$clip_build/corpus" "$build/anim_clip_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/anim_clip_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$clip_build/artifacts/" -print_final_stats=1 "$clip_build/corpus"
}

# Avatars and avatar masks (streamed and through their type trees, older versions too),
# checked and asked every human bone query; seeded by the seed writer each run; its
# share of the total.
fuzz_avatar_asset() {
    asset_build="$build/avatar-asset"
    rm -rf "$asset_build/corpus"
    mkdir -p "$asset_build/corpus" "$asset_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$asset_build/corpus" "$build/avatar_asset_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/avatar_asset_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$asset_build/artifacts/" -print_final_stats=1 "$asset_build/corpus"
}

# Animator controllers, override controllers (their chains and loops too) and Animators
# (streamed and through their type trees, older versions too), awakened and asked what
# their users ask; seeded by the seed writer each run; its share of the total.
fuzz_animator() {
    animator_build="$build/animator"
    rm -rf "$animator_build/corpus"
    mkdir -p "$animator_build/corpus" "$animator_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$animator_build/corpus" "$build/animator_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/animator_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$animator_build/artifacts/" -print_final_stats=1 "$animator_build/corpus"
}

# The PlayableDirector's stored form (streamed and through its trees, versions 1 and 2
# too), instantiated with the fixture's playable assets and its outputs bound, seeded
# by the seed writer each run; its share of the total. The managed runtime's own
# allocations are not leaks.
fuzz_director() {
    director_build="$build/director"
    rm -rf "$director_build/corpus"
    mkdir -p "$director_build/corpus" "$director_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$director_build/corpus" MONO_DEBUG="${MONO_DEBUG:-no-gdb-backtrace}" \
        LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}" "$build/director_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" MONO_DEBUG="${MONO_DEBUG:-no-gdb-backtrace}" \
        LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}" "$build/director_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$director_build/artifacts/" -print_final_stats=1 "$director_build/corpus"
}

# The JSON reader (copy and in situ) and the JSON transfers, seeded with records of the
# JSON writer and texts of the format's corners, written each run; its share of the total.
fuzz_json() {
    json_build="$build/json"
    rm -rf "$json_build/corpus"
    mkdir -p "$json_build/corpus" "$json_build/artifacts"
    QUARN_FUZZ_WRITE_SEEDS_TO="$json_build/corpus" "$build/json_fuzzer"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1" "$build/json_fuzzer" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$json_build/artifacts/" -print_final_stats=1 "$json_build/corpus"
}

# The lanes, the set that runs and each one's seconds.
lanes="${QUARN_FUZZ_LANES:-$(nproc 2>/dev/null || echo 1)}"
[ "$lanes" -le 6 ] || lanes=6
[ "$lanes" -ge 1 ] || lanes=1
count=0
for fuzzer in $fuzzers; do count=$((count + 1)); done
least="${QUARN_FUZZ_MIN_SECONDS:-10}"
if [ -n "${QUARN_FUZZ_EACH:-}" ]; then
    seconds="$QUARN_FUZZ_EACH"
    echo "fuzzing: $count fuzzers, $seconds s each: $fuzzers"
elif [ -n "${QUARN_FUZZ_ONLY:-}" ]; then
    seconds="$lane_seconds"
    echo "fuzzing: $fuzzers, $seconds s each"
else
    # As many as the lanes can give the least time each, at least one.
    fit=$((lanes * (lane_seconds / least)))
    [ "$fit" -ge 1 ] || fit=1
    if [ "$fit" -ge "$count" ]; then
        echo "fuzzing: all $count fuzzers"
    else
        turn="${QUARN_FUZZ_ROTATION:-$(git -C "$root" rev-list --count HEAD 2>/dev/null || echo 0)}"
        first=$(((turn * fit) % count))
        chosen=""
        index=0
        for fuzzer in $fuzzers $fuzzers; do
            if [ "$index" -ge "$first" ] && [ "$index" -lt $((first + fit)) ]; then
                chosen="$chosen $fuzzer"
            fi
            index=$((index + 1))
        done
        fuzzers="${chosen# }"
        echo "fuzzing: rotation turn $turn (QUARN_FUZZ_ROTATION), $fit of $count fuzzers: $fuzzers"
        echo "  (every fuzzer runs once in $(((count + fit - 1) / fit)) consecutive turns)"
        count="$fit"
    fi
    seconds=$((lanes * lane_seconds / count))
    [ "$seconds" -ge "$least" ] || seconds="$least"
    echo "  $seconds s each"
fi

# The fuzzers run side by side in the lanes, each lane one fuzzer after another, each
# fuzzer's output in a log of its own that is printed once every lane has ended. A
# failing fuzzer ends its lane and fails the run.
parallel="$lanes"
[ "$parallel" -le "$count" ] || parallel="$count"
echo "  in $parallel lanes"
logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"
run_group() {
    index=0
    for fuzzer in $fuzzers; do
        if [ $((index % parallel)) -eq "$1" ]; then
            echo "$fuzzer" >"$logs/group-$1"
            "fuzz_$fuzzer" >"$logs/$fuzzer.log" 2>&1
        fi
        index=$((index + 1))
    done
    rm -f "$logs/group-$1"
}
pids=""
group=0
while [ "$group" -lt "$parallel" ]; do
    run_group "$group" &
    pids="$pids $!"
    group=$((group + 1))
done
failed=""
group=0
for pid in $pids; do
    wait "$pid" || failed="$failed $(cat "$logs/group-$group")"
    group=$((group + 1))
done
for fuzzer in $fuzzers; do
    [ -f "$logs/$fuzzer.log" ] || continue
    echo "=== $fuzzer"
    cat "$logs/$fuzzer.log"
done
if [ -n "$failed" ]; then
    echo "FAILED fuzzers:$failed"
    exit 1
fi
