// Result list ordering: the text comparison, the row comparison and header clicks.
#include "UiTestSupport.h"

#include "CompareText.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>
#include <QTableView>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Reduces a comparison to -1, 0 or 1, because CompareText returns a difference whose size varies,
// such as -3 for "PC" against "PC123".
int Sign(int V) { return (V > 0) - (V < 0); }

// Reads the rows in the model's current order, so a list compared with it checks the sort itself.
// Column 0 gives the caption, 1 the MAC and other numbers the name.
QStringList Column(const TMacScanForm& Form, int Column)
{
  QStringList Keys;
  for (const TScanRow& R : Form.ScanRows->AllRows())
    Keys.append(Column == 0 ? CaptionOf(R) : Column == 1 ? MacOf(R) : R.Name);
  return Keys;
}

} // namespace

TEST(CompareText, FoldsAsciiLettersOnlyAndOrdersByCode)
{
  struct TCase {
    const char* A;
    const char* B;
    int Sign;
  };
  // Folding goes to upper case: "pcz" against "PC_1" compares Z (90) with _ (95), and "[" (91)
  // comes after "z" taken as Z (90). Folding to lower case would turn both results round.
  const TCase Cases[] = {
      {"PCA", "PC_1", -1}, // "_" sorts after every letter
      {"pcz", "PC_1", -1},    {"abc", "ABC", 0}, {"00-0c-29-3a-4b-5c", "00-0C-29-3A-4B-5C", 0},
      {"Zèbre", "Écran", -1}, // an accented capital is above every ASCII character
      {"é", "É", 1}, // and not folded
      {"", "A", -1},          {"", "", 0},       {"PC", "PC1", -1},
      {"a", "B", -1},         {"[", "z", 1},
  };
  for (const TCase& C : Cases) {
    const QString A = QString::fromUtf8(C.A), B = QString::fromUtf8(C.B);
    EXPECT_EQ(Sign(CompareText(A, B)), C.Sign) << C.A << " / " << C.B;
    // Swapping the arguments must turn the sign round, since a sort needs both directions to
    // agree.
    EXPECT_EQ(Sign(CompareText(B, A)), -C.Sign) << C.B << " / " << C.A;
  }
  // When one text is the start of the other, the result is the difference in length: 2 - 5 = -3.
  EXPECT_EQ(CompareText(u"PC", u"PC123"), -3);
  EXPECT_EQ(CompareText(u"b", u"A"), 1);
}

class OrderingTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Form = NewForm();
    Form->ScanRows->Append({
        TestRow("192.168.0.10", "00-0C-29-00-00-0A", "pcz"),
        TestRow("192.168.0.9", "00-0c-29-00-00-09", "PC_1"),
        TestRow("", "00-0C-29-00-00-01", "Écran"),
        TestRow("10.0.0.1", "", ""),
        TestRow("192.168.0.1", "00-0C-29-00-00-05", "PCA"),
        TestRow("192.168.0.2", "00-0C-29-00-00-0B", "Zoé"),
    });
  }
  std::unique_ptr<TMacScanForm> Form;
};

TEST_F(OrderingTest, HeaderClicksFollowTheSortState)
{
  // A first click on "IP" reverses: the window starts sorted by IP ascending.
  Form->ScanListColumnClick(0);
  EXPECT_EQ(Form->SortDirection(), -1);
  EXPECT_EQ(Column(*Form, 0),
            (QStringList{"192.168.0.10", "192.168.0.9", "192.168.0.2", "192.168.0.1", "10.0.0.1", ""}));

  Form->ScanListColumnClick(0);
  EXPECT_EQ(Column(*Form, 0),
            (QStringList{"", "10.0.0.1", "192.168.0.1", "192.168.0.2", "192.168.0.9", "192.168.0.10"}));

  // A new column keeps the direction; the same column reverses it.
  Form->ScanListColumnClick(2);
  EXPECT_EQ(Form->SortColumn(), 2);
  EXPECT_EQ(Column(*Form, 2), (QStringList{"", "PCA", "pcz", "PC_1", "Zoé", "Écran"}));
  Form->ScanListColumnClick(2);
  EXPECT_EQ(Column(*Form, 2), (QStringList{"Écran", "Zoé", "PC_1", "pcz", "PCA", ""}));
  Form->ScanListColumnClick(1);
  EXPECT_EQ(Form->SortDirection(), -1);
  EXPECT_EQ(Column(*Form, 1), (QStringList{"00-0C-29-00-00-0B", "00-0C-29-00-00-0A", "00-0c-29-00-00-09",
                                           "00-0C-29-00-00-05", "00-0C-29-00-00-01", ""}));
}

TEST_F(OrderingTest, EqualKeysKeepTheirOrderAndCompareAsZero)
{
  Form->ScanRows->Append({TestRow("192.168.0.3", "00-0C-29-00-00-0A", "b")});
  const TScanRow& Upper = Form->ScanRows->Row(0);
  const TScanRow& Lower = Form->ScanRows->Row(6);
  Form->ScanRows->SetOrder(1, Form->ScanRows->SortDirection());
  // The two rows share a MAC, so the comparison gives 0, with no tie-break by address or position.
  EXPECT_EQ(Form->ScanListCompare(Upper, Lower), 0);
  Form->ScanRows->SetOrder(0, Form->ScanRows->SortDirection());
  // The direction is still ascending, and 10 is above 3 as a number, though not as text.
  EXPECT_GT(Form->ScanListCompare(Upper, Lower), 0);

  Form->ScanListColumnClick(1); // Mac, ascending: the two "…-0A" rows keep their order
  const QStringList Captions = Column(*Form, 0);
  EXPECT_LT(Captions.indexOf("192.168.0.10"), Captions.indexOf("192.168.0.3"));
}

TEST_F(OrderingTest, ASortKeepsTheSelectionOnItsRowsAndHeaderClicksReachTheHandler)
{
  Form->show();
  QItemSelectionModel* Selection = Form->ScanList->selectionModel();
  // The Rows flag widens the selection to the whole row; selectedRows() below lists only rows
  // selected in every column.
  Selection->select(Form->ScanRows->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // A real header click.
  QHeaderView* Header = Form->ScanList->horizontalHeader();
  const QPoint NameHeader(Header->sectionViewportPosition(2) + 10, Header->height() / 2);
  QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, NameHeader);
  EXPECT_EQ(Form->ScanRows->SortColumn(), 2);
  const QModelIndexList Rows = Selection->selectedRows();
  ASSERT_EQ(Rows.size(), 1);
  EXPECT_EQ(Form->ScanRows->Row(Rows.front().row()).Name, QStringLiteral("Écran"));
  // At row 2 when selected, "Écran" comes last of six in ascending name order, so the selection
  // has moved with it from 2 to 5.
  EXPECT_EQ(Rows.front().row(), 5);
}
