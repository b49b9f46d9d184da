/* The ELF module file itself: a dynamic symbol table that defines nothing of
 * the module's own and imports the host functions, read straight from the file. */
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/* What a dynamic symbol table says of a file: the names it defines as its
 * own, and the names it imports. */
struct dynamic_names {
    std::set<std::string> defined;
    std::set<std::string> imported;
};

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

/* The dynamic names of an ELF file of either class; a failed assertion if it
 * cannot be read or is not ELF. */
void read_elf(const char *path, dynamic_names &names)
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

TEST(ModuleFile, DefinesNoDynamicSymbolAndImportsTheHostFunctions)
{
    dynamic_names names;
    ASSERT_NO_FATAL_FAILURE(read_elf(RINGMOD_MODULE_PATH, names));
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
    ASSERT_NO_FATAL_FAILURE(read_elf(RINGMOD_EXPORTING_MODULE_PATH, names));
    EXPECT_EQ(names.defined, std::set<std::string>{"ringmod_exported_probe"});
}

}  // namespace
