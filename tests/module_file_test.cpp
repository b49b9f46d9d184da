/* The ELF module file itself: a dynamic symbol table that defines nothing and
 * imports the host functions, read straight from the file. */
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/* The module file's dynamic symbols: (name, defined) pairs. */
template <typename Ehdr, typename Shdr, typename Sym>
std::vector<std::pair<std::string, bool>> dynamic_symbols(const std::vector<char> &file)
{
    std::vector<std::pair<std::string, bool>> symbols;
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
            symbols.emplace_back(file.data() + strings.sh_offset + sym.st_name, sym.st_shndx != SHN_UNDEF);
        }
    }
    return symbols;
}

TEST(ModuleFile, DefinesNoDynamicSymbolAndImportsTheHostFunctions)
{
    std::ifstream in(RINGMOD_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(in) << RINGMOD_MODULE_PATH;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), static_cast<size_t>(EI_NIDENT));
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
    const auto symbols = file[EI_CLASS] == ELFCLASS64
                             ? dynamic_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file)
                             : dynamic_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
    ASSERT_FALSE(symbols.empty()) << "the module imports from the host, so it has a dynamic symbol table";
    std::set<std::string> imported;
    for (const auto &symbol : symbols) {
        EXPECT_FALSE(symbol.second) << "the module defines \"" << symbol.first << "\"";
        if (!symbol.second)
            imported.insert(symbol.first);
    }
    for (const char *host_function :
         {"HOQ_provider_library_handle", "HOQ_register_interface", "HOQ_unregister_interface",
          "PUV_mem_alloc_lock", "PUV_mem_free_lock", "PUV_digital_configuration", "PUV_MMX_available"})
        EXPECT_EQ(imported.count(host_function), 1u) << host_function << " is imported from the host";
}

}  // namespace
