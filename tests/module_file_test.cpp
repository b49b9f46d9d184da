/* The module file itself, read straight from the file: its dynamic symbol
 * table (ELF) or export and import tables (PE) define nothing of the
 * module's own and import the host functions. */
#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/* What a module file says of itself: the names it defines as its own (the
 * dynamic symbols it defines; on PE the names it exports), and the names it
 * imports (on PE those it imports from the host's zot32.dll). */
struct dynamic_names {
    std::set<std::string> defined;
    std::set<std::string> imported;
};

#if !defined(_WIN32)
enum class entry_kind { ignored, imported, defined };

/* One dynamic symbol's kind. Section and file entries stand for no symbol of
 * the file's own (aarch64 links place .init and .data in the table), so they
 * do not count; everything else with a section is a definition, as
 * `nm -D --defined-only` lists it. */
entry_kind kind_of(unsigned char info, uint16_t section)
{
    const unsigned type = ELF64_ST_TYPE(info);
    if (type == STT_SECTION || type == STT_FILE)
        return entry_kind::ignored;
    return section == SHN_UNDEF ? entry_kind::imported : entry_kind::defined;
}

template <typename Ehdr, typename Shdr, typename Sym>
dynamic_names read_dynamic_names(const std::vector<char> &file)
{
    dynamic_names names;
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Shdr));
    for (const Shdr &section : sections) {
        if (section.sh_type != SHT_DYNSYM)
            continue;
        const Shdr &strings = sections.at(section.sh_link);
        const size_t count = section.sh_size / sizeof(Sym);
        for (size_t i = 1; i < count; ++i) {
            Sym sym;
            std::memcpy(&sym, file.data() + section.sh_offset + i * sizeof(Sym), sizeof sym);
            const std::string name = file.data() + strings.sh_offset + sym.st_name;
            switch (kind_of(sym.st_info, sym.st_shndx)) {
            case entry_kind::defined: names.defined.insert(name); break;
            case entry_kind::imported: names.imported.insert(name); break;
            case entry_kind::ignored: break;
            }
        }
    }
    return names;
}

/* The dynamic names of an ELF module of either class; a failed assertion if
 * it cannot be read or is not ELF. The module is named by its full path. */
void read_module(const char *path, dynamic_names &names)
{
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), static_cast<size_t>(EI_NIDENT)) << path;
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0) << path << " is not ELF";
    names = file[EI_CLASS] == ELFCLASS64 ? read_dynamic_names<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file)
                                         : read_dynamic_names<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

TEST(ModuleFile, EntryKinds)
{
    const struct {
        const char *name;
        unsigned char info;
        uint16_t section;
        entry_kind kind;
    } cases[] = {
        {"section entry (.init)", ELF64_ST_INFO(STB_LOCAL, STT_SECTION), 10, entry_kind::ignored},
        {"file entry", ELF64_ST_INFO(STB_LOCAL, STT_FILE), SHN_ABS, entry_kind::ignored},
        {"imported function", ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), SHN_UNDEF, entry_kind::imported},
        {"weak import", ELF64_ST_INFO(STB_WEAK, STT_NOTYPE), SHN_UNDEF, entry_kind::imported},
        {"defined function", ELF64_ST_INFO(STB_GLOBAL, STT_FUNC), 12, entry_kind::defined},
        {"weak defined object", ELF64_ST_INFO(STB_WEAK, STT_OBJECT), 22, entry_kind::defined},
        {"absolute symbol", ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT), SHN_ABS, entry_kind::defined},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kind_of(c.info, c.section), c.kind) << c.name;
}

#else

/* A value of type T at a file offset; zero past the end of the file. */
template <typename T>
T at(const std::vector<char> &file, size_t offset)
{
    T value{};
    if (offset <= file.size() && sizeof value <= file.size() - offset)
        std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

/* The file offset of a relative virtual address, through the section that
 * holds it; 0 when none does. */
size_t offset_of(const std::vector<IMAGE_SECTION_HEADER> &sections, uint32_t rva)
{
    for (const IMAGE_SECTION_HEADER &section : sections) {
        const uint32_t size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                               : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
            return section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return 0;
}

std::string string_at(const std::vector<char> &file, size_t offset)
{
    if (offset == 0 || offset >= file.size())
        return std::string();
    return std::string(file.data() + offset, strnlen(file.data() + offset, file.size() - offset));
}

/* The names a 32-bit PE module exports (an export by ordinal alone as
 * "ordinal N"), and the names it imports from the host's zot32.dll. */
dynamic_names read_pe_names(const std::vector<char> &file)
{
    dynamic_names names;
    const size_t nt = at<IMAGE_DOS_HEADER>(file, 0).e_lfanew;
    const IMAGE_NT_HEADERS32 headers = at<IMAGE_NT_HEADERS32>(file, nt);
    std::vector<IMAGE_SECTION_HEADER> sections(headers.FileHeader.NumberOfSections);
    const size_t first_section = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 headers.FileHeader.SizeOfOptionalHeader;
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i] = at<IMAGE_SECTION_HEADER>(file, first_section + i * sizeof(IMAGE_SECTION_HEADER));

    const IMAGE_DATA_DIRECTORY exports = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exports.VirtualAddress != 0 && exports.Size != 0) {
        const auto directory = at<IMAGE_EXPORT_DIRECTORY>(file, offset_of(sections, exports.VirtualAddress));
        const size_t name_table = offset_of(sections, directory.AddressOfNames);
        for (uint32_t i = 0; i < directory.NumberOfNames; ++i)
            names.defined.insert(string_at(file, offset_of(sections, at<uint32_t>(file, name_table + 4 * i))));
        for (uint32_t i = directory.NumberOfNames; i < directory.NumberOfFunctions; ++i)
            names.defined.insert("ordinal " + std::to_string(directory.Base + i));
    }

    const IMAGE_DATA_DIRECTORY imports = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t descriptor = offset_of(sections, imports.VirtualAddress);
    for (; descriptor != 0; descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto entry = at<IMAGE_IMPORT_DESCRIPTOR>(file, descriptor);
        if (entry.Name == 0)
            break;
        if (_stricmp(string_at(file, offset_of(sections, entry.Name)).c_str(), "zot32.dll") != 0)
            continue;
        const uint32_t thunks = entry.OriginalFirstThunk != 0 ? entry.OriginalFirstThunk : entry.FirstThunk;
        for (size_t thunk = offset_of(sections, thunks); thunk != 0; thunk += 4) {
            const uint32_t value = at<uint32_t>(file, thunk);
            if (value == 0)
                break;
            if ((value & IMAGE_ORDINAL_FLAG32) == 0)
                names.imported.insert(string_at(file, offset_of(sections, value) + 2)); /* after the hint */
        }
    }
    return names;
}

/* The names of a PE module beside this test program, named by its file
 * name; a failed assertion if it cannot be read or is not a 32-bit PE file. */
void read_module(const char *file_name, dynamic_names &names)
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    path = path.substr(0, path.find_last_of("\\/") + 1) + file_name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(at<uint16_t>(file, 0), IMAGE_DOS_SIGNATURE) << path << " is not a PE file";
    const size_t nt = at<IMAGE_DOS_HEADER>(file, 0).e_lfanew;
    ASSERT_EQ(at<uint32_t>(file, nt), static_cast<uint32_t>(IMAGE_NT_SIGNATURE)) << path << " is not a PE file";
    ASSERT_EQ(at<IMAGE_NT_HEADERS32>(file, nt).OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        << path << " is not 32-bit";
    names = read_pe_names(file);
}

#endif

TEST(ModuleFile, DefinesNoDynamicSymbolAndImportsTheHostFunctions)
{
    dynamic_names names;
    ASSERT_NO_FATAL_FAILURE(read_module(RINGMOD_MODULE_PATH, names));
    EXPECT_EQ(names.defined, std::set<std::string>{}) << "names the module defines";
    for (const char *host_function :
         {"HOQ_provider_library_handle", "HOQ_register_interface", "HOQ_unregister_interface",
          "PUV_mem_alloc_lock", "PUV_mem_free_lock", "PUV_digital_configuration", "PUV_MMX_available"})
        EXPECT_EQ(names.imported.count(host_function), 1u) << host_function << " is imported from the host";
}

/* The same reading finds the one function a small module built to export it
 * defines, so an exporting module would not pass the check above. */
TEST(ModuleFile, AModuleThatExportsAFunctionIsCaught)
{
    dynamic_names names;
    ASSERT_NO_FATAL_FAILURE(read_module(RINGMOD_EXPORTING_MODULE_PATH, names));
    EXPECT_EQ(names.defined, std::set<std::string>{"ringmod_exported_probe"});
}

}  // namespace
