# What the Qt front end needs beyond Qt Widgets, included right after quibnet_ui is made:
#   - our own pictures (resources/icons/*.svg), compiled in as Qt resources under :/icons/,
#     drawn at run time with Qt SVG's renderer (so no image plugin has to be found);
#   - libcanberra for the sounds: small, asynchronous, plays a WAV file through the desktop's
#     sound service (PulseAudio or PipeWire) without pulling Qt Multimedia in; no device, silent.
find_package(Qt6 REQUIRED COMPONENTS Svg)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)

file(GLOB quibnet_icon_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/*.svg)
# BASE makes the names :/icons/128.svg and so on. The target form: on a static library Qt adds
# the resources as an object library that every program linking quibnet_ui receives, so they are
# registered without Q_INIT_RESOURCE.
qt_add_resources(quibnet_ui "quibnet_icons" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources
                 FILES ${quibnet_icon_files})

target_link_libraries(quibnet_ui PUBLIC Qt6::Svg PRIVATE PkgConfig::CANBERRA)
