# The managed (C#) assemblies of the engine's modules, each compiled by one command of
# the Mono compiler (QUARN_MCS, found with the scripting runtime in Runtime/Mono) as a
# library without debug information.

# The scripting tests' data folder (Runtime/Mono's quarn_mono_fixture): the test copies
# of the modules' assemblies and their probes are compiled into it, against its own core
# assembly, which carries the tests' hooks.
set(QUARN_SCRIPT_TEST_MANAGED ${CMAKE_BINARY_DIR}/Runtime/Mono/fixture/Player_Data/Managed)
set(QUARN_SCRIPT_TEST_CORE ${QUARN_SCRIPT_TEST_MANAGED}/QuarnEngine.CoreModule.dll)

# quarn_managed_assembly(<output .dll> SOURCES <.cs ...> [REFERENCES <.dll ...>]
#     [OPTIONS <compiler option ...>] [DEPENDS <file ...>] [COMMENT <text>])
# The command that compiles <output> (its folder made first) from the sources against
# the references; it runs again when a source, a reference or a DEPENDS file changes.
# A custom target that depends on <output> builds it.
function(quarn_managed_assembly output)
    cmake_parse_arguments(PARSE_ARGV 1 assembly "" "COMMENT" "SOURCES;REFERENCES;OPTIONS;DEPENDS")
    if(NOT assembly_SOURCES OR assembly_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "quarn_managed_assembly(${output}): SOURCES are needed (unknown: ${assembly_UNPARSED_ARGUMENTS})")
    endif()
    get_filename_component(folder ${output} DIRECTORY)
    get_filename_component(name ${output} NAME)
    set(references)
    foreach(reference IN LISTS assembly_REFERENCES)
        list(APPEND references -r:${reference})
    endforeach()
    if(NOT assembly_COMMENT)
        set(assembly_COMMENT "Compiling ${name}")
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${QUARN_MCS} -nologo -target:library -debug- ${assembly_OPTIONS} ${references} -out:${output} ${assembly_SOURCES}
        DEPENDS ${assembly_SOURCES} ${assembly_REFERENCES} ${assembly_DEPENDS}
        COMMENT "${assembly_COMMENT}"
        VERBATIM)
endfunction()

# quarn_managed_extern_properties(<list variable> <table>)
# Appends to <list variable> the C# source written from <table> (ExternProperties.table:
# an assembly's plain engine-backed properties, cmake/generate-extern-properties.py says
# how) into this folder's build tree. It is written when CMake runs, so that every
# folder's commands that compile the assembly find it, and again when the table or the
# script changes.
function(quarn_managed_extern_properties variable table)
    set(script ${PROJECT_SOURCE_DIR}/cmake/generate-extern-properties.py)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${table})
    get_filename_component(relative ${relative} DIRECTORY)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${relative}/ExternProperties.gen.cs)
    get_filename_component(folder ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${table} ${output} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not write ${output} from ${table}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${script})
    set(${variable} ${${variable}} ${output} PARENT_SCOPE)
endfunction()

# quarn_managed_reference_core(<variable>)
# A reference copy of the core assembly, QuarnEngine.CoreModule.dll in this folder's
# managed-reference/, in <variable>: the shipped module assemblies are compiled against
# it, so that the player loads whichever core module its data folder carries. Its
# command is added once per folder.
function(quarn_managed_reference_core variable)
    set(core ${CMAKE_CURRENT_BINARY_DIR}/managed-reference/QuarnEngine.CoreModule.dll)
    get_property(added DIRECTORY PROPERTY QUARN_MANAGED_REFERENCE_CORE)
    if(NOT added)
        quarn_managed_assembly(${core} SOURCES ${QUARN_CORE_MODULE_CS} OPTIONS -unsafe -nowarn:0649,0414
            COMMENT "Compiling a reference copy of QuarnEngine.CoreModule.dll")
        set_property(DIRECTORY PROPERTY QUARN_MANAGED_REFERENCE_CORE ON)
    endif()
    set(${variable} ${core} PARENT_SCOPE)
endfunction()

# quarn_add_script_test_runtime(<tests target>)
# Gives a test binary the scripting tests' runtime (TestRuntime.cpp, told where the data
# folder is, and TestInternalCalls.cpp); once per binary, whichever module asks first.
function(quarn_add_script_test_runtime tests)
    get_property(added TARGET ${tests} PROPERTY QUARN_SCRIPT_TEST_RUNTIME)
    if(added)
        return()
    endif()
    target_sources(${tests} PRIVATE ${PROJECT_SOURCE_DIR}/Runtime/Mono/tests/TestRuntime.cpp
        ${PROJECT_SOURCE_DIR}/Runtime/Mono/tests/TestInternalCalls.cpp)
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/Runtime/Mono/tests/TestRuntime.cpp TARGET_DIRECTORY ${tests}
        APPEND PROPERTY COMPILE_DEFINITIONS "QUARN_MONO_FIXTURE=\"${CMAKE_BINARY_DIR}/Runtime/Mono/fixture\"")
    set_property(TARGET ${tests} PROPERTY QUARN_SCRIPT_TEST_RUNTIME ON)
endfunction()

# quarn_add_script_test_assemblies(<target> <assembly ...> [TESTS <tests target>]
#     [AFTER <target ...>])
# <target> builds the assemblies (each a quarn_managed_assembly in the scripting tests'
# data folder) once the folder itself and the AFTER targets are built; the TESTS binary
# waits for it and is given the scripting tests' runtime.
function(quarn_add_script_test_assemblies target)
    cmake_parse_arguments(PARSE_ARGV 1 script "" "TESTS" "AFTER")
    add_custom_target(${target} DEPENDS ${script_UNPARSED_ARGUMENTS})
    add_dependencies(${target} quarn_mono_fixture ${script_AFTER})
    if(script_TESTS)
        add_dependencies(${script_TESTS} ${target})
        quarn_add_script_test_runtime(${script_TESTS})
    endif()
endfunction()

# quarn_add_module_script_tests(<target> <assembly file name> SOURCES <.cs ...>
#     PROBE <probe file name> PROBE_SOURCES <.cs ...> [TESTS <tests target>]
#     [REFERENCES <.dll ...>] [OPTIONS <option ...>] [PROBE_OPTIONS <option ...>]
#     [NO_CORE_REFERENCE] [AFTER <target ...>])
# A module's script-call tests: the test copy of its assembly (the sources against the
# data folder's core assembly, unless NO_CORE_REFERENCE, and the REFERENCES) and a probe
# of script-side cases (against the same and the assembly), both in the scripting tests'
# data folder and built by <target>, as quarn_add_script_test_assemblies says.
function(quarn_add_module_script_tests target assembly)
    cmake_parse_arguments(PARSE_ARGV 2 module "NO_CORE_REFERENCE" "PROBE;TESTS"
        "SOURCES;PROBE_SOURCES;REFERENCES;OPTIONS;PROBE_OPTIONS;AFTER")
    set(output ${QUARN_SCRIPT_TEST_MANAGED}/${assembly})
    set(probe ${QUARN_SCRIPT_TEST_MANAGED}/${module_PROBE})
    set(references ${module_REFERENCES})
    if(NOT module_NO_CORE_REFERENCE)
        list(PREPEND references ${QUARN_SCRIPT_TEST_CORE})
    endif()
    quarn_managed_assembly(${output} SOURCES ${module_SOURCES} REFERENCES ${references} OPTIONS ${module_OPTIONS}
        DEPENDS ${QUARN_SCRIPT_TEST_CORE})
    quarn_managed_assembly(${probe} SOURCES ${module_PROBE_SOURCES} REFERENCES ${references} ${output}
        OPTIONS ${module_PROBE_OPTIONS})
    set(tests)
    if(module_TESTS)
        set(tests TESTS ${module_TESTS})
    endif()
    quarn_add_script_test_assemblies(${target} ${output} ${probe} ${tests} AFTER ${module_AFTER})
endfunction()
