# What the Linux tests' CMakeLists share: properties for the tests that
# gtest_discover_tests finds, and a GStreamer of a test program's own.

# flarewake_discovered_tests_properties(<test list> [ENVIRONMENT setting...]
#   [LABELS label...] [FIXTURES_REQUIRED fixture...])
# gtest_discover_tests splits a property whose value is a list (several
# environment settings, two labels), so such properties are set here once
# the tests are known: <test list> is the variable that
# gtest_discover_tests(... TEST_LIST <test list>) fills, and this must come
# after that call.  Generator expressions in the values are expanded.
function(flarewake_discovered_tests_properties test_list)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;LABELS;FIXTURES_REQUIRED")
  set(properties "")
  foreach(property IN ITEMS ENVIRONMENT LABELS FIXTURES_REQUIRED)
    if(arg_${property})
      # A bracket argument keeps the list's semicolons in one value.
      string(APPEND properties " ${property} [==[${arg_${property}}]==]")
    endif()
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${test_list}_properties.cmake)
  file(GENERATE OUTPUT ${file}
    CONTENT "set_tests_properties(\${${test_list}} PROPERTIES${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# flarewake_gst_environment(<name> [BUILD_PLUGIN] [LABELS label...]
#   PLUGINS plugin...)
# A GStreamer of the tests' own, so that what the machine has installed (a
# plugin package more, the flarewake plugin that `make install` put in the
# system's folder, the user's registry) changes nothing they see: a folder of
# links to the named system plugins alone takes the place of GStreamer's
# system folder, the registry is a file in the build folder, and with
# BUILD_PLUGIN the build's own plugin is found through GST_PLUGIN_PATH_1_0.
# A sanitized plugin cannot be loaded by GStreamer's plugin scanner, which
# is not built with the sanitizer, so those configurations leave it out.
# The _1_0 names are the ones GStreamer reads first, so that the user's own
# GST_PLUGIN_PATH or GST_PLUGIN_SYSTEM_PATH are not read.
#
# Sets gst_<name>_environment to the settings for the tests' ENVIRONMENT.
# The test gst_registry_<name>, labelled LABELS like the tests it serves,
# writes the registry once and fails, naming it, when a plugin is missing;
# the tests that require the fixture gst_<name> then only read the
# registry, so that tests run side by side do not each scan and write it.
find_package(PkgConfig REQUIRED)
pkg_get_variable(FLAREWAKE_GST_SYSTEM_PLUGINS gstreamer-1.0 pluginsdir)
find_program(FLAREWAKE_GST_INSPECT gst-inspect-1.0)

function(flarewake_gst_environment name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BUILD_PLUGIN" "" "LABELS;PLUGINS")
  set(dir ${CMAKE_BINARY_DIR}/gst-environments/${name})
  file(REMOVE_RECURSE ${dir}/plugins)
  file(MAKE_DIRECTORY ${dir}/plugins)
  foreach(plugin IN LISTS arg_PLUGINS)
    file(CREATE_LINK ${FLAREWAKE_GST_SYSTEM_PLUGINS}/libgst${plugin}.so
      ${dir}/plugins/libgst${plugin}.so SYMBOLIC)
  endforeach()
  set(checked ${arg_PLUGINS})
  set(plugin_path "")
  if(arg_BUILD_PLUGIN AND TARGET gstflarewake AND NOT FLAREWAKE_SANITIZE AND NOT FLAREWAKE_TSAN)
    set(plugin_path $<TARGET_FILE_DIR:gstflarewake>)
    list(APPEND checked flarewake)
  endif()
  set(environment
    GST_PLUGIN_SYSTEM_PATH_1_0=${dir}/plugins
    GST_PLUGIN_PATH_1_0=${plugin_path}
    GST_REGISTRY_1_0=${dir}/registry.bin)
  set(gst_${name}_environment ${environment} PARENT_SCOPE)
  # With no system plugin, a test of the build's plugin alone scans it itself.
  if(FLAREWAKE_GST_INSPECT AND arg_PLUGINS)
    add_test(NAME gst_registry_${name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/gst_registry.sh ${FLAREWAKE_GST_INSPECT} ${checked})
    set_tests_properties(gst_registry_${name} PROPERTIES
      ENVIRONMENT "${environment}" FIXTURES_SETUP gst_${name} LABELS "${arg_LABELS}" TIMEOUT 120)
  endif()
endfunction()

# flarewake_unbuilt_labels(<target> label...)
# A configuration that builds only the programs of the tests it runs
# (the Makefile's TARGETS_<config>) leaves the others unbuilt, and ctest
# then lists each such program as the one test <target>_NOT_BUILT, which
# fails.  Labelled as the program's tests are, it is left out with them; a
# program that a configuration needs and did not build still fails.
function(flarewake_unbuilt_labels target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unbuilt_labels.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
    "if(NOT EXISTS [==[$<TARGET_FILE:${target}>]==])\n  set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS [==[${ARGN}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
