# Windows show what the core returns: none of their sources reaches the
# engine through the data layer's statements or queries, nor holds a
# statement's text of its own.
#   cmake -DROOT=<the windows' folder> -P windows_run_no_statements.cmake
file(GLOB_RECURSE sources "${ROOT}/*.cpp" "${ROOT}/*.h")
set(faults "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(TOLOWER "${line}" lower)
        if(line MATCHES "#include [\"<](core/data/)?(statement|query|engine)\\.h[\">]"
           OR line MATCHES "#include <QSql(Query|Record)>"
           OR lower MATCHES "\"(select|insert|update|delete|execute|merge) [a-z*]")
            string(APPEND faults "${source}:${number}: ${line}\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Okna nie uruchamiają poleceń bazy danych; przenieś je do rdzenia:\n${faults}")
endif()
