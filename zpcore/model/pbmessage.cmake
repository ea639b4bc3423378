# The wire schema is compiled at build time; its classes are exported whole.
# Included from the library's folder: a generated file's rule must live there.
set(proto_out ${ZPCORE_GENERATED_INCLUDE_DIR}/zpcore/model)
set(proto_src ${proto_out}/pbmessage.pb.cc)
set(proto_hdr ${proto_out}/pbmessage.pb.h)
add_custom_command(
    OUTPUT ${proto_src} ${proto_hdr}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${proto_out}
    COMMAND protobuf::protoc
        --proto_path=${CMAKE_CURRENT_LIST_DIR}
        --cpp_out=dllexport_decl=ZPCORE_EXPORT:${proto_out}
        ${CMAKE_CURRENT_LIST_DIR}/pbmessage.proto
    # The generated header uses the export macro without including its header.
    COMMAND ${CMAKE_COMMAND} -DFILE=${proto_hdr} -DINCLUDE=zpcore/zpcore_global.h
        -P ${PROJECT_SOURCE_DIR}/cmake/PrependInclude.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pbmessage.proto protobuf::protoc ${PROJECT_SOURCE_DIR}/cmake/PrependInclude.cmake
    COMMENT "Generating the wire schema classes"
    VERBATIM)
set_source_files_properties(${proto_src} PROPERTIES COMPILE_OPTIONS -w SKIP_AUTOMOC ON)
set_source_files_properties(${proto_hdr} PROPERTIES SKIP_AUTOMOC ON)

target_sources(zpcore PRIVATE ${proto_src} ${proto_hdr})
