# The window: controller, screens, router, service registry and the application entry.
# The only library here that links Qt Widgets.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets)

file(GLOB_RECURSE TESSALY_UI_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/routes/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/routes/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/di/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/di/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/main.h)
add_library(tessaly_ui STATIC ${TESSALY_UI_SOURCES})
add_library(tessaly::ui ALIAS tessaly_ui)
target_compile_features(tessaly_ui PUBLIC cxx_std_20)
target_include_directories(tessaly_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaly_ui PUBLIC tessaly::editor Qt6::Widgets)
set_target_properties(tessaly_ui PROPERTIES AUTOMOC ON)
tessaly_precompile(tessaly_ui STD QT WIDGETS)
tessaly_unity(tessaly_ui)
