// One session through every menu command on the demo data, run on the real
// binary: the whole transcript and all six files afterwards.

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/session.h"

// Copies the demo data into a temporary folder, so that the session never writes to the demo files
// themselves, and records what they hold. One piped session then runs to its E, and its output is
// compared with a transcript built from the menu text and the prompts. Last, the six files are
// read again and each is expected to hold its old text followed by the one record the session
// added to it. The order matters: the contents must be read before the run, which rewrites them.
TEST(DemoSessionTest, EveryCommandOnce) {
  TempFolder folder;
  for (const std::string& name : folderEntries(REVIEWS_DEMO_DIR)) {
    writeFile(folder / name,
              readFile(std::string(REVIEWS_DEMO_DIR "/") + name));
  }
  std::vector<std::string> before = readDataFiles(folder.path());

  // RG needs no login, but the four adding commands after it do, so LOGIN precedes them. The
  // lookups come after the additions and before E, so they must already see unsaved records: CR
  // lists the rating of 3 that RR has just given.
  const std::string input =
      "RG\nrita\nRita Sousa\nRua Nova 2, Porto\nrita@exemplo.pt\n"
      "LOGIN\ndemo\nLISBOA\n"
      "AH\nBraga\nHotel Sameiro\nPerto do santuario\n3\n70\n"
      "AR\nFaro\nMarisqueira Ria\nAvenida da Republica 5\nMarisco\n28\n"
      "RH\nPorto\nHotel Ribeira\n5\nVoltarei\n"
      "RR\nPorto\nCasa do Prego\n3\nDemorado\n"
      "HS\nLisboa\n5\n"
      "HP\nPorto\n50\n100\n"
      "RK\nLisboa\nTradicional\n"
      "RP\nPorto\n10 40\n"
      "CH\nLisboa\nHotel Tivoli\n"
      "CR\nPorto\nCasa do Prego\n"
      "LOGOUT\n"
      "LOGOUT\n"
      "E\n";
  const std::string menu = menus(1);
  // There are 17 menus for 15 commands. HP and RP are each followed by two, as if the line end
  // left after the second number were read as an empty command. The first LOGOUT prints nothing;
  // the second finds no session and says so.
  const std::string expected = concat({
      menu,
      "introduzir username: introduzir nome: introduzir morada: "
      "introduzir e-mail: ",
      menu,
      "Username: Password: ",
      menu,
      "Cidade: Nome hotel: Descricao: Classe: Preco medio por noite: ",
      menu,
      "Cidade: Nome Restaurante: Endereco: Tipo Cozinha: "
      "Preco medio por refeicao: ",
      menu,
      "Cidade: Nome hotel: Classificacao geral: Comentario: ",
      menu,
      "Cidade: Nome restaurante: Classificacao geral: Comentario: ",
      menu,
      "Cidade: classificacao: ",
      "Lisboa\nHotel Tivoli\nJunto a Avenida da Liberdade\n5\n180\n",
      menu,
      "Cidade: Min: Max: ",
      "Porto\nHotel Ribeira\nVista para o rio Douro\n4\n95\n"
      "Porto\nCasa do Bolhao\nPerto do mercado, com jardim\n3\n60.50\n",
      menu,
      menu,
      "Cidade: Tipo cozinha: ",
      "Lisboa\nTasca da Esquina\nRua da Esperanca 39\nTradicional\n20\n",
      menu,
      "Cidade: Min: Max: ",
      "Porto\nCasa do Prego\nPraca dos Poveiros 13\nTradicional\n12\n"
      "Porto\nCantinho Moderno\nRua das Flores 166\nModerna\n30 euros\n",
      menu,
      menu,
      "Cidade: Hotel: ",
      "Lisboa\nHotel Tivoli\n5\nExcelente pequeno-almoco\n"
      "Lisboa\nHotel Tivoli\n4\nCaro mas bom\n",
      menu,
      "Cidade: Restaurante: ",
      "Porto\nCasa do Prego\n4\nBarato e bom\n"
      "Porto\nCasa do Prego\n3\nDemorado\n",
      menu,
      menu,
      "no user logged\n",
      menu,
  });

  ProcessResult result = runProgram(folder.path(), input);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);

  std::vector<std::string> after = readDataFiles(folder.path());
  EXPECT_EQ(
      after[0],
      before[0] + "rita\nRita Sousa\nRua Nova 2, Porto\nrita@exemplo.pt\n");
  std::vector<std::string> accounts = linesOf(after[1]);
  // An account takes three lines, so six lines are the demo account and the new one.
  ASSERT_EQ(accounts.size(), 6u);
  EXPECT_EQ(concat({accounts[0], "\n", accounts[1], "\n", accounts[2], "\n"}),
            before[1]);
  EXPECT_EQ(accounts[3], "rita");
  EXPECT_EQ(accounts[4], "rita@exemplo.pt");
  // The program draws the password itself, so only its length can be checked.
  EXPECT_EQ(accounts[5].size(), 6u);
  EXPECT_EQ(after[2],
            before[2] + "Braga\nHotel Sameiro\nPerto do santuario\n3\n70\n");
  EXPECT_EQ(after[3], before[3] + "Porto\nHotel Ribeira\n5\nVoltarei\n");
  EXPECT_EQ(after[4],
            before[4] +
                "Faro\nMarisqueira Ria\nAvenida da Republica 5\nMarisco\n28\n");
  EXPECT_EQ(after[5], before[5] + "Porto\nCasa do Prego\n3\nDemorado\n");
}
