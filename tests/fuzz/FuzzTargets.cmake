# The fuzz targets: one line each, the target's name and its source (which
# defines FuzzInput, see FuzzInput.h). Seeds live beside the source in
# corpus/<name>/. Every build runs each corpus as a test (fuzzcorpus_<name>);
# with MILLRUNE_FUZZ=ON (clang, scripts/fuzz.sh) each target is also built
# as a libFuzzer program <name>.
millrune_fuzz_target(gcode_fuzz gcode/fuzz/GCodeFuzz.cpp)
millrune_fuzz_target(gcode_walk_fuzz gcode/fuzz/GCodeWalkFuzz.cpp)
millrune_fuzz_target(settings_fuzz config/fuzz/SettingsFuzz.cpp)
millrune_fuzz_target(port_settings_fuzz config/fuzz/PortSettingsFuzz.cpp)
millrune_fuzz_target(tools_fuzz config/fuzz/ToolsFuzz.cpp)
millrune_fuzz_target(init_coord_fuzz config/fuzz/InitCoordFuzz.cpp)
millrune_fuzz_target(hid_descriptor_fuzz platform/fuzz/HidDescriptorFuzz.cpp)
millrune_fuzz_target(stb4100_status_fuzz devices/fuzz/Stb4100StatusFuzz.cpp)
millrune_fuzz_target(stb5100_status_fuzz devices/fuzz/Stb5100StatusFuzz.cpp)
millrune_fuzz_target(ddumxv1_status_fuzz devices/fuzz/Ddumxv1StatusFuzz.cpp)
millrune_fuzz_target(ddxmxv5_status_fuzz devices/fuzz/Ddxmxv5StatusFuzz.cpp)
millrune_fuzz_target(wixhc_status_fuzz devices/fuzz/WixhcStatusFuzz.cpp)
millrune_fuzz_target(nvumskv1_status_fuzz devices/fuzz/Nvumskv1StatusFuzz.cpp)
millrune_fuzz_target(nvxmxv2_status_fuzz devices/fuzz/Nvxmxv2StatusFuzz.cpp)
millrune_fuzz_target(lf77_status_fuzz devices/fuzz/Lf77StatusFuzz.cpp)
millrune_fuzz_target(rnrmv4_status_fuzz devices/fuzz/Rnrmv4StatusFuzz.cpp)
millrune_fuzz_target(hpgl_fuzz tools/fuzz/HpglFuzz.cpp)
millrune_fuzz_target(hpgl_templates_fuzz tools/fuzz/HpglTemplatesFuzz.cpp)
