/*
 * Parses shader expression text into a tree of nodes, with the root left in the parse context.
 * TableBuilder turns kRules into ParseTables on first use, and each GlrParser then reads those
 * shared tables without changing them. The parser pulls tokens from the scanner one at a time and
 * runs on a single stack, calling RunAction at each reduction, until a token has more than one
 * possible action. From there it advances several stacks in step, recording reductions as options
 * on StackNodes, and ResolveStack runs the chosen actions once one stack remains. Rule numbers tie
 * kRules, the tables and RunAction together, so these have to change together.
 */
#include "Runtime/GfxDevice/vulkan/ExpressionParser.h"

#include "Runtime/GfxDevice/vulkan/ExpressionTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// The expression grammar is ambiguous on purpose around swizzles ('v.x' may start a
// swizzle assignment or select from an expression), so it is parsed by a generalised
// LR parser: LALR(1) tables built once from the grammar below, with the operators'
// precedence resolving their conflicts, and every conflict left (all on the swizzle
// token) explored on split stacks. When two parses of one span meet, the dynamic
// precedence of their top rules picks one (the higher wins); equal ones, or a 0 on
// either side, make the text ambiguous. Semantic actions of split stacks wait until
// the parse is one stack again, so only the chosen parse builds nodes.
//
// The tables follow the usual LALR conventions so that the error messages name the
// tokens a user expects: a state's most common reduction is its default (taken
// without looking at the next token, or for any token without an action of its
// own), and a message lists, in token order, the tokens the failing state has an
// explicit action for.

namespace
{
// Grammar symbols: tokens first (their codes, less 255, past the three reserved
// ones), then the nonterminals.
enum Symbol : int
{
    // The numeric order matters: tokens index the action rows and serve as bit numbers in a
    // TokenSet, nonterminals index the goto rows after kTokenCount is subtracted, and kSymbolNames
    // is read by the same numbers. A symbol added in the middle shifts all of these, and the
    // scanner's codes with them.
    kSymEnd = 0,
    kSymError = 1,
    kSymUndefined = 2,
    kSymFloat = 3,
    kSymBoolean,
    kSymInteger,
    kSymIdentifier,
    kSymSwz,
    kSymComma,
    kSymSemicolon,
    kSymAssignment,
    kSymAnd,
    kSymOr,
    kSymEquals,
    kSymNEquals,
    kSymLt,
    kSymLe,
    kSymGt,
    kSymGe,
    kSymPlus,
    kSymMinus,
    kSymMul,
    kSymDiv,
    kSymNot,
    // Stands in no rule's right side. It only lends its level to the unary minus rule, whose own
    // token MINUS has the lower level of subtraction.
    kSymNeg,
    kSymLeft,
    kSymRight,
    kSymReturn,
    kSymFloatCast,
    kSymIntCast,
    kSymBoolCast,
    kSymSwz1,
    kSymSwz2,
    kSymSwz3,
    kSymSwz4,
    kTokenCount, // 35
    kSymAccept = kTokenCount,
    kSymProgram,
    kSymStatementList,
    kSymStatement,
    kSymSwizzle,
    kSymFunctionCall,
    kSymExpression,
    kSymAssignmentExpr,
    kSymbolCount
};
// A set holds token t as bit t of a uint64_t. With 35 tokens the highest bit is 34; a 65th token
// would shift past the width of the type.
static_assert(kTokenCount <= 64, "token sets are 64-bit masks");

// Indexed by Symbol, so the order has to match the enum entry for entry. The token names reach
// users through syntax error messages and GetExpressionTokenName.
const char* const kSymbolNames[kSymbolCount] = {
    "$end", "error", "$undefined", "FLOAT", "BOOLEAN", "INTEGER", "IDENTIFIER", "SWZ", "COMMA", "SEMICOLON", "ASSIGNMENT",
    "AND", "OR", "EQUALS", "NEQUALS", "LT", "LE", "GT", "GE", "PLUS", "MINUS", "MUL", "DIV", "NOT", "NEG", "LEFT", "RIGHT",
    "RETURN", "FLOAT_CAST", "INT_CAST", "BOOL_CAST", "SWZ1", "SWZ2", "SWZ3", "SWZ4",
    "$accept", "PROGRAM", "STATEMENTLIST", "STATEMENT", "SWIZZLE", "FUNCTIONCALL", "EXPRESSION", "ASSIGNMENT_EXPR"};

enum Associativity
{
    kAssocNone,
    kAssocLeft,
    kAssocRight,
};

// A higher level binds tighter. Level 0 means no precedence at all, which leaves a conflict for
// the split stacks instead of settling it while the tables are built.
struct Precedence
{
    int level;
    Associativity associativity;
};

// SWZ is left to the default on purpose: with level 0 its conflicts survive into the tables. AND
// and OR share level 2 and group to the left, so a OR b AND c is read as (a OR b) AND c.
Precedence TokenPrecedence(int token)
{
    switch (token)
    {
        case kSymAssignment: return {1, kAssocRight};
        case kSymAnd:
        case kSymOr: return {2, kAssocLeft};
        case kSymEquals:
        case kSymNEquals: return {3, kAssocLeft};
        case kSymLt:
        case kSymLe:
        case kSymGt:
        case kSymGe: return {4, kAssocLeft};
        case kSymPlus:
        case kSymMinus: return {5, kAssocLeft};
        case kSymMul:
        case kSymDiv: return {6, kAssocLeft};
        case kSymNot:
        case kSymNeg:
        case kSymFloatCast:
        case kSymIntCast:
        case kSymBoolCast: return {7, kAssocRight};
        default: return {0, kAssocNone};
    }
}

// A right side has at most 10 symbols, the length of the four-argument function call. The rhs
// arrays in Reduce and ResolveValue have the same size, and an item's dot position must stay below
// 16, so a longer rule needs all three changed.
struct Rule
{
    int lhs;
    int rhs[10];
    int length;
    // Has no part in building the tables. It is compared only when two derivations of the same
    // span meet, and is unrelated to the levels of TokenPrecedence.
    int dynamicPrecedence;
    int precedenceToken; // -1: the rule's last token
};

// Index i is the grammar's rule i + 1 in the numbering the actions use.
const Rule kRules[] = {
    {kSymAccept, {kSymProgram, kSymEnd}, 2, 0, -1},
    {kSymProgram, {kSymStatementList}, 1, 0, -1},
    {kSymStatementList, {kSymStatementList, kSymSemicolon}, 2, 1, -1},
    {kSymStatementList, {kSymStatementList, kSymSemicolon, kSymStatement}, 3, 1, -1},
    {kSymStatementList, {kSymStatement}, 1, 2, -1},
    {kSymStatement, {kSymExpression}, 1, 0, -1},
    {kSymSwizzle, {kSymSwz}, 1, 0, -1},
    {kSymFunctionCall, {kSymIdentifier, kSymLeft, kSymExpression, kSymRight}, 4, 0, -1},
    {kSymFunctionCall, {kSymIdentifier, kSymLeft, kSymExpression, kSymComma, kSymExpression, kSymRight}, 6, 0, -1},
    {kSymFunctionCall, {kSymIdentifier, kSymLeft, kSymExpression, kSymComma, kSymExpression, kSymComma, kSymExpression, kSymRight}, 8, 0, -1},
    {kSymFunctionCall, {kSymIdentifier, kSymLeft, kSymExpression, kSymComma, kSymExpression, kSymComma, kSymExpression, kSymComma, kSymExpression, kSymRight}, 10, 0, -1},
    {kSymExpression, {kSymBoolean}, 1, 0, -1},
    {kSymExpression, {kSymInteger}, 1, 0, -1},
    {kSymExpression, {kSymFloat}, 1, 0, -1},
    {kSymExpression, {kSymIdentifier}, 1, 0, -1},
    {kSymExpression, {kSymExpression, kSymSwizzle}, 2, 6, -1},
    {kSymExpression, {kSymBoolCast, kSymExpression}, 2, 0, -1},
    {kSymExpression, {kSymIntCast, kSymExpression}, 2, 0, -1},
    {kSymExpression, {kSymFloatCast, kSymExpression}, 2, 0, -1},
    {kSymExpression, {kSymExpression, kSymAnd, kSymExpression}, 3, 9, -1},
    {kSymExpression, {kSymExpression, kSymOr, kSymExpression}, 3, 9, -1},
    {kSymExpression, {kSymExpression, kSymEquals, kSymExpression}, 3, 10, -1},
    {kSymExpression, {kSymExpression, kSymNEquals, kSymExpression}, 3, 10, -1},
    {kSymExpression, {kSymExpression, kSymLt, kSymExpression}, 3, 11, -1},
    {kSymExpression, {kSymExpression, kSymLe, kSymExpression}, 3, 11, -1},
    {kSymExpression, {kSymExpression, kSymGt, kSymExpression}, 3, 11, -1},
    {kSymExpression, {kSymExpression, kSymGe, kSymExpression}, 3, 11, -1},
    {kSymExpression, {kSymExpression, kSymPlus, kSymExpression}, 3, 12, -1},
    {kSymExpression, {kSymExpression, kSymMinus, kSymExpression}, 3, 12, -1},
    {kSymExpression, {kSymExpression, kSymMul, kSymExpression}, 3, 13, -1},
    {kSymExpression, {kSymExpression, kSymDiv, kSymExpression}, 3, 13, -1},
    {kSymExpression, {kSymNot, kSymExpression}, 2, 14, -1},
    {kSymExpression, {kSymMinus, kSymExpression}, 2, 14, kSymNeg},
    {kSymExpression, {kSymLeft, kSymExpression, kSymRight}, 3, 16, -1},
    {kSymExpression, {kSymAssignmentExpr}, 1, 15, -1},
    {kSymExpression, {kSymFunctionCall}, 1, 17, -1},
    {kSymAssignmentExpr, {kSymIdentifier, kSymAssignment, kSymExpression}, 3, 0, -1},
    {kSymAssignmentExpr, {kSymIdentifier, kSymSwizzle, kSymAssignment, kSymExpression}, 4, 0, -1},
};
constexpr int kRuleCount = int(sizeof(kRules) / sizeof(kRules[0]));

// Uses the last token of the right side unless the rule names another. Unary minus names NEG: in
// -a * b the rule then has level 7 against 6 for MUL, so it reduces first and gives (-a) * b. With
// the level 5 of MINUS the parser would shift and read -(a * b).
Precedence RulePrecedence(const Rule& rule)
{
    if (rule.precedenceToken >= 0)
        return TokenPrecedence(rule.precedenceToken);
    for (int i = rule.length - 1; i >= 0; --i)
    {
        if (rule.rhs[i] < kTokenCount)
            return TokenPrecedence(rule.rhs[i]);
    }
    return {0, kAssocNone};
}

typedef uint64_t TokenSet;

// An LR item: rule index times 16 plus the position of the dot.
int MakeItem(int rule, int dot)
{
    // The dot reaches at most 10, so it never spills into the rule part. Adding 1 to an item moves
    // its dot one symbol on, which BuildStates relies on, and items sort by rule first. Rule index
    // 3 with the dot at 2 is 50; 50 / 16 gives back 3 and 50 % 16 gives 2.
    return rule * 16 + dot;
}
int ItemRule(int item)
{
    return item / 16;
}
int ItemDot(int item)
{
    return item % 16;
}

// Flat tables with one row per state. The action and conflict rows are kTokenCount wide, the goto
// rows hold one column per nonterminal. After TableBuilder has filled them they are only read, so
// parsers can share them.
struct ParseTables
{
    // Per state and token: > 0 shift to that state, < 0 reduce by rule -value
    // (index + 1), 0 the state's default.
    std::vector<int> actions;
    // Rules (index + 1) reduced on a split stack beside the main action.
    std::vector<std::vector<int>> conflicts;
    // Also applied to tokens that cannot follow. A wrong token may therefore cause some reductions
    // before the error shows, but it is never shifted.
    std::vector<int> defaultRule; // index + 1, 0: an error
    // Lets the parser reduce without asking the scanner for another token.
    std::vector<bool> defaulted;  // no action of its own: reduce without a token
    // Holds -1 where the state has no transition on the nonterminal. A reduction uncovers a state
    // that was waiting for its left side, so Reduce does not check for it.
    std::vector<int> gotos;       // per state and nonterminal
    // The state reached by shifting $end after PROGRAM. Arriving there accepts the text.
    int finalState = -1;

    int Action(int state, int token) const { return actions[size_t(state) * kTokenCount + size_t(token)]; }
    const std::vector<int>& Conflicts(int state, int token) const { return conflicts[size_t(state) * kTokenCount + size_t(token)]; }
    int Goto(int state, int nonterminal) const { return gotos[size_t(state) * (kSymbolCount - kTokenCount) + size_t(nonterminal - kTokenCount)]; }
};

// Two parallel arrays: lookaheads[i] belongs to items[i]. Items are in ascending order because
// Closure copies them out of a std::map, and moving every dot by one keeps that order. Equal cores
// therefore compare equal as vectors and can be merged index by index.
struct ItemSet
{
    std::vector<int> items;
    std::vector<TokenSet> lookaheads;
};

// Used once and then thrown away. Build's order is fixed: closures need the FIRST sets, and the
// tables need every state with its final lookaheads.
class TableBuilder
{
public:
    ParseTables Build()
    {
        ComputeFirstSets();
        BuildStates();
        return MakeTables();
    }

private:
    // Repeats over all rules until a pass adds nothing, since a rule may refer to a symbol defined
    // further down. The tokens that start EXPRESSION are gathered in pass 1 and reach STATEMENT in
    // pass 2, STATEMENTLIST in pass 3, PROGRAM in pass 4 and $accept in pass 5; pass 6 finds no
    // change and ends the loop.
    void ComputeFirstSets()
    {
        bool changed = true;
        while (changed)
        {
            changed = false;
            for (const Rule& rule : kRules)
            {
                const int first = rule.rhs[0];
                const TokenSet add = first < kTokenCount ? (TokenSet(1) << first) : m_First[first - kTokenCount];
                TokenSet& set = m_First[rule.lhs - kTokenCount];
                if ((set | add) != set)
                {
                    set |= add;
                    changed = true;
                }
            }
        }
    }

    // The grammar has no empty rules, so FIRST of a symbol string is FIRST of its head.
    TokenSet FirstOf(int symbol) const { return symbol < kTokenCount ? (TokenSet(1) << symbol) : m_First[symbol - kTokenCount]; }

    // Adds, for every nonterminal that stands right after a dot, all its rules with the dot at the
    // start. An item is queued again whenever its lookaheads grow, because items derived from it
    // may inherit them. Sets only grow and are finite, so the loop ends.
    ItemSet Closure(const ItemSet& kernel) const
    {
        std::map<int, TokenSet> items;
        std::vector<int> work;
        for (size_t i = 0; i < kernel.items.size(); ++i)
        {
            items[kernel.items[i]] |= kernel.lookaheads[i];
            work.push_back(kernel.items[i]);
        }
        while (!work.empty())
        {
            const int item = work.back();
            work.pop_back();
            const Rule& rule = kRules[ItemRule(item)];
            const int dot = ItemDot(item);
            if (dot >= rule.length || rule.rhs[dot] < kTokenCount)
                continue;
            // What can follow the nonterminal is whatever starts the next symbol, or the item's
            // own lookahead when nothing comes after it. From EXPRESSION: . EXPRESSION PLUS
            // EXPRESSION, every EXPRESSION rule gets PLUS as a lookahead.
            const TokenSet lookahead = dot + 1 < rule.length ? FirstOf(rule.rhs[dot + 1]) : items[item];
            for (int r = 0; r < kRuleCount; ++r)
            {
                if (kRules[r].lhs != rule.rhs[dot])
                    continue;
                // Has to be looked up before operator[] below, which inserts the entry and would
                // make every item seem known.
                const bool isNew = items.find(MakeItem(r, 0)) == items.end();
                TokenSet& set = items[MakeItem(r, 0)];
                if (isNew || (set | lookahead) != set)
                {
                    set |= lookahead;
                    work.push_back(MakeItem(r, 0));
                }
            }
        }
        ItemSet closure;
        for (const auto& entry : items)
        {
            closure.items.push_back(entry.first);
            closure.lookaheads.push_back(entry.second);
        }
        return closure;
    }

    // LALR(1) states: LR(1) kernels merged by their cores, lookaheads propagated
    // again whenever a merge adds to them.
    void BuildStates()
    {
        // State 0, where every parse begins. Its lookahead is empty because rule 1 spells out $end
        // itself, and that supplies the end token to everything beneath it.
        ItemSet start;
        start.items.push_back(MakeItem(0, 0));
        start.lookaheads.push_back(0);
        m_States.push_back(start);
        m_Cores[start.items] = 0;
        std::vector<int> work{0};
        std::vector<bool> queued{true};
        while (!work.empty())
        {
            const int state = work.front();
            work.erase(work.begin());
            // Cleared before the transitions are followed. A state can lead back to itself; if
            // that adds lookaheads, it has to be able to enter the queue again, or the growth
            // would not be passed on.
            queued[size_t(state)] = false;
            const ItemSet closure = Closure(m_States[size_t(state)]);
            for (int symbol = 0; symbol < kSymbolCount; ++symbol)
            {
                ItemSet kernel;
                for (size_t i = 0; i < closure.items.size(); ++i)
                {
                    const int item = closure.items[i];
                    const Rule& rule = kRules[ItemRule(item)];
                    if (ItemDot(item) < rule.length && rule.rhs[ItemDot(item)] == symbol)
                    {
                        // Item plus one is the same rule with this symbol behind the dot. The
                        // lookahead moves along unchanged.
                        kernel.items.push_back(item + 1);
                        kernel.lookaheads.push_back(closure.lookaheads[i]);
                    }
                }
                if (kernel.items.empty())
                    continue;
                auto found = m_Cores.find(kernel.items);
                int target;
                if (found == m_Cores.end())
                {
                    target = int(m_States.size());
                    m_Cores[kernel.items] = target;
                    m_States.push_back(kernel);
                    queued.push_back(true);
                    work.push_back(target);
                }
                else
                {
                    target = found->second;
                    // No state is appended in this branch, so the reference into m_States stays
                    // valid. The core is already known; only new lookahead bits matter, and they
                    // send the state through the queue again so that its successors receive them.
                    ItemSet& existing = m_States[size_t(target)];
                    bool grew = false;
                    for (size_t i = 0; i < kernel.items.size(); ++i)
                    {
                        if ((existing.lookaheads[i] | kernel.lookaheads[i]) != existing.lookaheads[i])
                        {
                            existing.lookaheads[i] |= kernel.lookaheads[i];
                            grew = true;
                        }
                    }
                    if (grew && !queued[size_t(target)])
                    {
                        queued[size_t(target)] = true;
                        work.push_back(target);
                    }
                }
                m_Transitions[{state, symbol}] = target;
            }
        }
    }

    // Turns the finished states into rows. For each state it collects shifts and reductions,
    // settles what precedence can settle, writes the main action per token and keeps the remaining
    // alternatives in the conflict lists. The order matters, since each later step reads what the
    // earlier ones removed.
    ParseTables MakeTables() const
    {
        const size_t stateCount = m_States.size();
        ParseTables tables;
        tables.actions.assign(stateCount * kTokenCount, 0);
        tables.conflicts.assign(stateCount * kTokenCount, std::vector<int>());
        tables.defaultRule.assign(stateCount, 0);
        tables.defaulted.assign(stateCount, false);
        tables.gotos.assign(stateCount * (kSymbolCount - kTokenCount), -1);
        for (const auto& transition : m_Transitions)
        {
            if (transition.first.second >= kTokenCount)
                tables.gotos[size_t(transition.first.first) * (kSymbolCount - kTokenCount) + size_t(transition.first.second - kTokenCount)] = transition.second;
        }
        for (size_t state = 0; state < stateCount; ++state)
        {
            // Closures are computed afresh here because lookaheads may have grown after a state
            // was last expanded in BuildStates.
            const ItemSet closure = Closure(m_States[state]);
            int shifts[kTokenCount];
            TokenSet shiftSet = 0;
            for (int token = 0; token < kTokenCount; ++token)
            {
                auto found = m_Transitions.find({int(state), token});
                shifts[token] = found != m_Transitions.end() ? found->second : -1;
                if (shifts[token] >= 0)
                    shiftSet |= TokenSet(1) << token;
            }
            // Only the state after PROGRAM has rule 1 with the dot at 1 in its kernel, so its
            // shift on $end leads to the final state.
            if (shifts[kSymEnd] >= 0 && m_States[state].items[0] == MakeItem(0, 1))
                tables.finalState = shifts[kSymEnd];

            // Reductions in rule order with their lookaheads.
            std::vector<std::pair<int, TokenSet>> reductions;
            for (size_t i = 0; i < closure.items.size(); ++i)
            {
                const int rule = ItemRule(closure.items[i]);
                // Rule 1 is never reduced: reaching its end means acceptance, which the parser
                // recognises by finalState.
                if (ItemDot(closure.items[i]) == kRules[rule].length && rule != 0)
                    reductions.push_back({rule, closure.lookaheads[i]});
            }
            std::sort(reductions.begin(), reductions.end());
            // One possible reduction and nothing to shift: the next token cannot change the
            // decision. The state after INTEGER is like this and reduces by rule 13 before
            // anything more is scanned.
            const bool consistent = reductions.size() == 1 && shiftSet == 0;

            // Precedence settles shift/reduce conflicts where both the rule and the
            // token have one; the rest stay for the split stacks.
            for (auto& reduction : reductions)
            {
                const Precedence rulePrecedence = RulePrecedence(kRules[reduction.first]);
                if (rulePrecedence.level == 0)
                    continue;
                for (int token = 0; token < kTokenCount; ++token)
                {
                    const TokenSet bit = TokenSet(1) << token;
                    if ((reduction.second & bit) == 0 || (shiftSet & bit) == 0)
                        continue;
                    const Precedence tokenPrecedence = TokenPrecedence(token);
                    if (tokenPrecedence.level == 0)
                        continue;
                    // The looser token lets the rule finish first, and at equal levels left
                    // association does too. In a - b - c the second MINUS has level 5 like the
                    // rule, so a - b is reduced. In a + b * c, MUL has 6 against 5, so it is
                    // shifted. The losing side is erased from its set and leaves no conflict
                    // behind.
                    const bool reduce = tokenPrecedence.level < rulePrecedence.level ||
                        (tokenPrecedence.level == rulePrecedence.level && tokenPrecedence.associativity == kAssocLeft);
                    if (reduce)
                        shiftSet &= ~bit;
                    else
                        reduction.second &= ~bit;
                }
            }

            int* row = &tables.actions[state * kTokenCount];
            bool conflicted[kTokenCount] = {};
            if (consistent)
            {
                tables.defaultRule[state] = reductions[0].first + 1;
                tables.defaulted[state] = true;
                continue;
            }
            // Runs from the highest rule down, so the lowest one is written last and stays when
            // two reductions claim a token. Shifts are written afterwards and win over both.
            // Whatever is overwritten marks the token as conflicted and is recovered into the
            // conflict list below.
            for (size_t i = reductions.size(); i-- > 0;)
            {
                for (int token = 0; token < kTokenCount; ++token)
                {
                    if ((reductions[i].second & (TokenSet(1) << token)) == 0)
                        continue;
                    if (row[token] != 0)
                        conflicted[token] = true;
                    row[token] = -(reductions[i].first + 1);
                }
            }
            for (int token = 0; token < kTokenCount; ++token)
            {
                if ((shiftSet & (TokenSet(1) << token)) == 0)
                    continue;
                if (row[token] != 0)
                    conflicted[token] = true;
                row[token] = shifts[token];
            }
            // The most common reduction becomes the default (the lowest rule of a tie);
            // entries that name it go, except where a conflict list hangs on them.
            int defaultRule = 0;
            int best = 0;
            for (const auto& reduction : reductions)
            {
                int count = 0;
                for (int token = 0; token < kTokenCount; ++token)
                    count += row[token] == -(reduction.first + 1) ? 1 : 0;
                // Strictly greater, so that a tie keeps the earlier and therefore lower rule.
                if (count > best)
                {
                    best = count;
                    defaultRule = reduction.first + 1;
                }
            }
            if (defaultRule != 0)
            {
                for (int token = 0; token < kTokenCount; ++token)
                {
                    // Cleared entries still act the same, since 0 falls back to the default. They
                    // do vanish from the expected tokens of an error message, which lists nonzero
                    // entries only.
                    if (row[token] == -defaultRule && !conflicted[token])
                        row[token] = 0;
                }
            }
            tables.defaultRule[state] = defaultRule;
            bool anyAction = false;
            for (int token = 0; token < kTokenCount; ++token)
            {
                anyAction |= row[token] != 0;
                if (!conflicted[token])
                    continue;
                std::vector<int>& list = tables.conflicts[state * kTokenCount + size_t(token)];
                for (const auto& reduction : reductions)
                {
                    // Every reduction still possible on this token except the one in the row.
                    // After IDENTIFIER with SWZ next, the row holds the shift that may begin v.x =
                    // ..., and the list holds rule 15, which makes v an expression first.
                    if ((reduction.second & (TokenSet(1) << token)) != 0 && row[token] != -(reduction.first + 1))
                        list.push_back(reduction.first + 1);
                }
            }
            // This also covers the final state, which has no action and no default rule. Parse and
            // ProcessStack therefore test for finalState before they look here.
            tables.defaulted[state] = !anyAction;
        }
        return tables;
    }

    TokenSet m_First[kSymbolCount - kTokenCount] = {};
    std::vector<ItemSet> m_States;
    // From a kernel's items, without lookaheads, to its state number. Leaving the lookaheads out
    // of the key is what merges LR(1) states into LALR(1) ones.
    std::map<std::vector<int>, int> m_Cores;
    std::map<std::pair<int, int>, int> m_Transitions;
};

// Built by the first parse (thread-safe) and kept for the process's life, never
// destroyed: parses may run while other statics are torn down.
const ParseTables& GetParseTables()
{
    static const ParseTables* const tables = new ParseTables(TableBuilder().Build());
    return *tables;
}

// Carries no tag; the grammar symbol tells which member is set. Tokens use token, EXPRESSION and
// STATEMENT use node, SWIZZLE uses swizzle, STATEMENTLIST uses list and PROGRAM uses program.
// Reading another member in RunAction would misread the pointer.
union SemanticValue
{
    ExpressionTokenValue token;
    ValueNode* node;
    SwizzleNode* swizzle;
    ExpressionStatementList* list;
    ProgramNode* program;
};

struct StackNode;

// A parse that waits for its action: the rule and the top of its right side.
struct SemanticOption
{
    int rule;
    StackNode* rhsTop;
    SemanticOption* next;
};

// A node of the graph-structured stack: several split stacks share their common
// bottom. A node made by a reduction on a split stack holds the options that could
// build its value instead of the value.
struct StackNode
{
    int state;
    StackNode* pred;
    // How many tokens had been shifted when the node's span ended. With the state and the base
    // node it tells whether two stacks have parsed the same text the same way.
    size_t position;
    // Creation number, so a smaller one lies deeper on a shared stack. Reduce compares it to
    // decide whether the split point has to move down.
    uint64_t sequence;
    // True once value can be read. While it is false, options lists the derivations to choose
    // from.
    bool resolved;
    SemanticOption* options;
    SemanticValue value;
};

// Blocks of the C library's heap holding stack nodes and options, all released when
// the parse ends; nodes popped by a single stack are reused.
class StackArena
{
public:
    // Frees the memory without running destructors, which is enough because StackNode and
    // SemanticOption own nothing.
    ~StackArena()
    {
        for (void* block : m_Blocks)
            std::free(block);
    }

    void* Allocate(size_t size)
    {
        // Rounds up to a multiple of 16 so that the next allocation stays aligned: 40 becomes 55 &
        // ~15, which is 48. A request has to fit in one block, as there is no path for larger
        // ones, and the unused end of a full block is simply left behind.
        size = (size + 15) & ~size_t(15);
        if (m_Block == nullptr || m_Used + size > kBlockSize)
        {
            m_Block = static_cast<uint8_t*>(std::malloc(kBlockSize));
            if (m_Block == nullptr)
                return nullptr;
            m_Blocks.push_back(m_Block);
            m_Used = 0;
        }
        void* result = m_Block + m_Used;
        m_Used += size;
        return result;
    }

private:
    static constexpr size_t kBlockSize = 16384;
    std::vector<void*> m_Blocks;
    uint8_t* m_Block = nullptr;
    size_t m_Used = 0;
};

// Run turns these into its result: accept is 0, abort 1 and exhausted 2. Whoever returns
// kStepAbort has already reported the error; exhaustion is reported in Run.
enum ParseStep
{
    kStepOk,
    kStepAccept,
    kStepAbort,
    kStepExhausted,
};

// Means that no lookahead is held. It has to be tested before Translate, which would map the
// negative value to $end.
constexpr int kEmpty = -2;
// Bounds nodes and options together, so deeply nested or heavily split text ends with an error
// instead of growing without limit.
constexpr size_t kMaxStackItems = 10000;

class GlrParser
{
public:
    GlrParser(ExpressionScanner& scanner, ExpressionParseContext& context)
        : m_Tables(GetParseTables()), m_Scanner(scanner), m_Context(context)
    {
    }

    // Destroys the statement lists that no program node took over, which is how a failed parse
    // gives back the lists it had begun.
    ~GlrParser()
    {
        for (size_t i = 0; i < m_Lists.size(); ++i)
        {
            if (!m_Adopted[i])
                ExpressionStatementList::Destroy(m_Lists[i]);
        }
    }

    int Run()
    {
        const ParseStep step = Parse();
        if (step == kStepExhausted)
            ReportExpressionError(m_Context, "memory exhausted");
        if (step != kStepAccept)
        {
            // The root can be set even though the parse failed. With two INTEGER tokens in a row,
            // default reductions carry the first all the way to PROGRAM, whose action stores the
            // root, before the second is refused.
            m_Context.root = nullptr;
            return step == kStepExhausted ? 2 : 1;
        }
        return 0;
    }

private:
    // Alternates between two loops. The first runs one stack with immediate actions and leaves
    // when a conflict comes up, with the lookahead still held. The second runs all split stacks
    // until one survives, resolves its values and hands it back to the first.
    ParseStep Parse()
    {
        StackNode* bottom = NewNode(0, nullptr, 0);
        if (bottom == nullptr)
            return kStepExhausted;
        // The bottom node stands for no symbol and has no value, so it is marked as resolved.
        bottom->resolved = true;
        m_Tops.push_back(bottom);
        for (;;)
        {
            // One stack: actions run at once.
            for (;;)
            {
                const int state = m_Tops[0]->state;
                // Checked first because the final state has no default rule and would otherwise be
                // reported as a syntax error.
                if (state == m_Tables.finalState)
                    return kStepAccept;
                if (m_Tables.defaulted[size_t(state)])
                {
                    const int rule = m_Tables.defaultRule[size_t(state)];
                    if (rule == 0)
                    {
                        ReportSyntaxError();
                        return kStepAbort;
                    }
                    const ParseStep step = Reduce(0, rule, true);
                    if (step != kStepOk)
                        return step;
                    continue;
                }
                const int token = Lookahead();
                if (!m_Tables.Conflicts(state, token).empty())
                    break;
                const int action = m_Tables.Action(state, token);
                // A 0 entry falls back to the default rule, negated into the form of a reduction.
                // If there is no default either, the result is still 0 and the token is an error.
                const int resolvedAction = action != 0 ? action : -m_Tables.defaultRule[size_t(state)];
                if (resolvedAction > 0)
                {
                    m_Char = kEmpty;
                    ++m_Position;
                    if (!Shift(0, resolvedAction, m_Position, m_TokenValue))
                        return kStepExhausted;
                }
                else if (resolvedAction == 0)
                {
                    ReportSyntaxError();
                    return kStepAbort;
                }
                else
                {
                    const ParseStep step = Reduce(0, -resolvedAction, true);
                    if (step != kStepOk)
                        return step;
                }
            }

            // Split stacks, advanced together one token at a time.
            for (;;)
            {
                // The size is read again on each turn because ProcessStack appends the stacks it
                // splits off. Dead stacks only become null here and are removed after the loop, so
                // indices keep their meaning.
                for (size_t k = 0; k < m_Tops.size(); ++k)
                {
                    const ParseStep step = ProcessStack(k);
                    if (step != kStepOk)
                        return step;
                }
                RemoveDeletedStacks();
                if (m_Tops.empty())
                {
                    if (m_LastDeleted == nullptr)
                    {
                        ReportExpressionError(m_Context, "syntax error");
                        return kStepAbort;
                    }
                    // All stacks died on this token. The last one is brought back so that its
                    // waiting actions can run, which may report an ambiguity instead, and so that
                    // ReportSyntaxError has a state to take the expected tokens from.
                    m_Tops.push_back(m_LastDeleted);
                    m_LastDeleted = nullptr;
                    const ParseStep step = ResolveStack();
                    if (step != kStepOk)
                        return step;
                    ReportSyntaxError();
                    return kStepAbort;
                }
                // Every stack that is left stopped at a shift of the same lookahead. The token is
                // consumed once and its value copied onto each of them.
                const int token = Translate(m_Char);
                m_Char = kEmpty;
                ++m_Position;
                for (size_t k = 0; k < m_Tops.size(); ++k)
                {
                    const int action = m_Tables.Action(m_Tops[k]->state, token);
                    if (!Shift(k, action, m_Position, m_TokenValue))
                        return kStepExhausted;
                }
                if (m_Tops.size() == 1)
                {
                    const ParseStep step = ResolveStack();
                    if (step != kStepOk)
                        return step;
                    CompressStack();
                    break;
                }
            }
        }
    }

    // Codes at or below 0 are the end of the text. The upper limit, BoolCast + 4, is SWZ4: symbol
    // 30 + 4 = 34. Any other code becomes $undefined, which appears in no rule and therefore ends
    // in a syntax error.
    static int Translate(int code)
    {
        if (code <= 0)
            return kSymEnd;
        if (code >= kExpressionTokenFloat && code <= kExpressionTokenBoolCast + 4)
            return code - 255;
        return kSymUndefined;
    }

    // Scans only when no token is held, so several stacks can ask for the same one. The scan
    // overwrites m_TokenValue, so the previous token has to be shifted or dropped before the next
    // is read.
    int Lookahead()
    {
        if (m_Char == kEmpty)
            m_Char = ScanExpressionToken(m_Scanner, m_TokenValue.token);
        return Translate(m_Char);
    }

    // Returns null both at the item limit and when the heap gives no block; callers report either
    // as exhaustion. The node starts unresolved with no value, so the caller has to give it a
    // value or an option.
    StackNode* NewNode(int state, StackNode* pred, size_t position)
    {
        if (m_Items >= kMaxStackItems)
            return nullptr;
        StackNode* node = m_FreeNodes;
        if (node != nullptr)
            m_FreeNodes = node->pred;
        else
            node = static_cast<StackNode*>(m_Arena.Allocate(sizeof(StackNode)));
        if (node == nullptr)
            return nullptr;
        ++m_Items;
        node->state = state;
        node->pred = pred;
        node->position = position;
        node->sequence = m_Sequence++;
        node->resolved = false;
        node->options = nullptr;
        return node;
    }

    // Only for nodes no other stack can reach (a single stack's pops).
    void ReleaseNode(StackNode* node)
    {
        // Reuses pred as the link of the free list, so the caller has to read pred and value
        // before the call.
        --m_Items;
        node->pred = m_FreeNodes;
        m_FreeNodes = node;
    }

    bool Shift(size_t k, int state, size_t position, const SemanticValue& value)
    {
        StackNode* node = NewNode(state, m_Tops[k], position);
        if (node == nullptr)
            return false;
        node->resolved = true;
        node->value = value;
        m_Tops[k] = node;
        return true;
    }

    // Replaces the right side of a rule with its left side. On a single stack it pops the nodes,
    // runs the action and pushes the result. On split stacks it pops nothing, because others may
    // share the nodes, and pushes a node with an option to be evaluated later. The new node keeps
    // the old top's position, since a reduction consumes no token.
    ParseStep Reduce(size_t k, int rule, bool forceEvaluation)
    {
        const Rule& grammarRule = kRules[rule - 1];
        StackNode* top = m_Tops[k];
        const size_t position = top->position;
        if (forceEvaluation || m_SplitPoint == nullptr)
        {
            SemanticValue rhs[10];
            StackNode* node = top;
            for (int i = grammarRule.length - 1; i >= 0; --i)
            {
                rhs[i] = node->value;
                StackNode* pred = node->pred;
                ReleaseNode(node);
                node = pred;
            }
            const SemanticValue value = RunAction(rule, rhs);
            m_Tops[k] = node;
            return Shift(k, m_Tables.Goto(node->state, grammarRule.lhs), position, value) ? kStepOk : kStepExhausted;
        }

        StackNode* base = top;
        for (int i = 0; i < grammarRule.length; ++i)
            base = base->pred;
        // The reduction reaches below the current split point, so the base becomes the new one.
        // Otherwise ResolveStack would walk down the surviving stack and not meet the node it
        // stops at.
        if (m_SplitPoint->sequence > base->sequence)
            m_SplitPoint = base;
        const int newState = m_Tables.Goto(base->state, grammarRule.lhs);
        for (size_t i = 0; i < m_Tops.size(); ++i)
        {
            if (i == k || m_Tops[i] == nullptr)
                continue;
            // Looks for another stack that already has the same state on the same base over the
            // same tokens. From here on the two would behave alike, so this derivation becomes one
            // more option of the existing node and stack k ends. Without this, each ambiguity
            // would multiply the number of stacks.
            for (StackNode* p = m_Tops[i]; p != base && p != m_SplitPoint && p->position >= position; p = p->pred)
            {
                if (p->state == newState && p->pred == base)
                {
                    if (!AddOption(p, top, rule))
                        return kStepExhausted;
                    MarkDeleted(k);
                    return kStepOk;
                }
            }
        }
        StackNode* node = NewNode(newState, base, position);
        if (node == nullptr || !AddOption(node, top, rule))
            return kStepExhausted;
        m_Tops[k] = node;
        return kStepOk;
    }

    // Puts the option at the front of the node's list. Options count towards the item limit and
    // are not returned one by one; CompressStack drops them from the count together.
    bool AddOption(StackNode* node, StackNode* rhsTop, int rule)
    {
        if (m_Items >= kMaxStackItems)
            return false;
        SemanticOption* option = static_cast<SemanticOption*>(m_Arena.Allocate(sizeof(SemanticOption)));
        if (option == nullptr)
            return false;
        ++m_Items;
        option->rule = rule;
        option->rhsTop = rhsTop;
        option->next = node->options;
        node->options = option;
        return true;
    }

    // Only empties the slot. Erasing it would shift the indices that the callers, including
    // recursive ProcessStack calls, are still using. The top is remembered for the case that no
    // stack survives.
    void MarkDeleted(size_t k)
    {
        if (m_Tops[k] != nullptr)
            m_LastDeleted = m_Tops[k];
        m_Tops[k] = nullptr;
    }

    void RemoveDeletedStacks()
    {
        m_Tops.erase(std::remove(m_Tops.begin(), m_Tops.end(), nullptr), m_Tops.end());
    }

    // The copy shares its top, and so everything beneath it, with stack k. The first split also
    // fixes the split point, whose existence makes Reduce postpone its actions.
    size_t SplitStack(size_t k)
    {
        if (m_SplitPoint == nullptr)
            m_SplitPoint = m_Tops[k];
        m_Tops.push_back(m_Tops[k]);
        return m_Tops.size() - 1;
    }

    // Advances stack k until it is ready to shift the lookahead or dies; every
    // conflicting reduction goes on a stack split off for it.
    ParseStep ProcessStack(size_t k)
    {
        while (m_Tops[k] != nullptr)
        {
            const int state = m_Tops[k]->state;
            if (state == m_Tables.finalState)
                return kStepOk;
            if (m_Tables.defaulted[size_t(state)])
            {
                const int rule = m_Tables.defaultRule[size_t(state)];
                if (rule == 0)
                {
                    MarkDeleted(k);
                    return kStepOk;
                }
                const ParseStep step = Reduce(k, rule, false);
                if (step != kStepOk)
                    return step;
                continue;
            }
            const int token = Lookahead();
            const std::vector<int>& conflicts = m_Tables.Conflicts(state, token);
            // Each alternative is carried through to its own shift or death before stack k takes
            // the main action, so that k can still merge into it. For v.x = 1, one stack reduces v
            // to an expression while k waits to shift SWZ; at ASSIGNMENT the expression stack has
            // no action left and dies.
            for (int rule : conflicts)
            {
                const size_t split = SplitStack(k);
                ParseStep step = Reduce(split, rule, false);
                if (step == kStepOk)
                    step = ProcessStack(split);
                if (step != kStepOk)
                    return step;
            }
            const int action = m_Tables.Action(state, token);
            const int resolvedAction = action != 0 ? action : -m_Tables.defaultRule[size_t(state)];
            // Stops short of the shift: Parse moves all stacks over the token together, which
            // keeps their positions comparable.
            if (resolvedAction > 0)
                break;
            if (resolvedAction == 0)
            {
                // No error is reported here, since another stack may still accept the token.
                MarkDeleted(k);
                break;
            }
            const ParseStep step = Reduce(k, -resolvedAction, false);
            if (step != kStepOk)
                return step;
        }
        return kStepOk;
    }

    // Counts the nodes above the split point and resolves just those. Everything from the split
    // point down was evaluated before the split.
    ParseStep ResolveStack()
    {
        if (m_SplitPoint == nullptr)
            return kStepOk;
        int count = 0;
        for (StackNode* node = m_Tops[0]; node != m_SplitPoint; node = node->pred)
            ++count;
        return ResolveStates(m_Tops[0], count);
    }

    ParseStep ResolveStates(StackNode* node, int count)
    {
        if (count <= 0)
            return kStepOk;
        // Goes to the deeper node first, so that actions run from left to right as they would on a
        // single stack.
        const ParseStep step = ResolveStates(node->pred, count - 1);
        if (step != kStepOk)
            return step;
        return node->resolved ? kStepOk : ResolveValue(node);
    }

    // Both options apply the same rule to children with equal states and end positions. They then
    // differ at most inside a child, so the choice is left to the children.
    static bool IdenticalOptions(const SemanticOption* a, const SemanticOption* b)
    {
        if (a->rule != b->rule)
            return false;
        const StackNode* x = a->rhsTop;
        const StackNode* y = b->rhsTop;
        for (int i = 0; i < kRules[a->rule - 1].length; ++i, x = x->pred, y = y->pred)
        {
            if (x->state != y->state || x->position != y->position)
                return false;
        }
        return true;
    }

    // Two identical derivations: their right sides' nodes pool their options.
    static void MergeOptionSets(SemanticOption* keep, SemanticOption* drop)
    {
        StackNode* x = keep->rhsTop;
        StackNode* y = drop->rhsTop;
        for (int i = 0; i < kRules[keep->rule - 1].length; ++i, x = x->pred, y = y->pred)
        {
            // A shared child needs no work, and a value that is already there is kept. If only the
            // dropped side has a value, it is copied over; if neither has, the lists are joined so
            // that ResolveValue can compare all candidates.
            if (x == y || x->resolved)
                continue;
            if (y->resolved)
            {
                x->resolved = true;
                x->value = y->value;
                continue;
            }
            for (SemanticOption* option = y->options; option != nullptr;)
            {
                SemanticOption* next = option->next;
                bool present = false;
                for (SemanticOption* o = x->options; o != nullptr; o = o->next)
                    present |= o == option;
                if (!present)
                {
                    option->next = x->options;
                    x->options = option;
                }
                option = next;
            }
            y->options = x->options;
        }
    }

    // Returns 1 to keep a, 2 to take b and 0 when undecided. For a + b.x, the sum as top rule has
    // 12 and the swizzle as top rule has 6, so a + (b.x) is chosen over (a + b).x. The cast rules
    // have 0 and so win against nothing.
    static int Preference(const SemanticOption* a, const SemanticOption* b)
    {
        const int pa = kRules[a->rule - 1].dynamicPrecedence;
        const int pb = kRules[b->rule - 1].dynamicPrecedence;
        if (pa == pb || pa == 0 || pb == 0)
            return 0;
        return pa < pb ? 2 : 1;
    }

    // Picks one option of an unresolved node and runs its action. The best so far is compared with
    // each later option; identical ones are merged and unlinked, undecided ones end the parse as
    // ambiguous.
    ParseStep ResolveValue(StackNode* node)
    {
        SemanticOption* best = node->options;
        for (SemanticOption** p = &best->next; *p != nullptr;)
        {
            SemanticOption* other = *p;
            if (IdenticalOptions(best, other))
            {
                MergeOptionSets(best, other);
                *p = other->next;
                continue;
            }
            const int preference = Preference(best, other);
            if (preference == 0)
            {
                ReportExpressionError(m_Context, "syntax is ambiguous");
                return kStepAbort;
            }
            if (preference == 2)
                best = other;
            p = &other->next;
        }
        const Rule& rule = kRules[best->rule - 1];
        // Children are resolved only once the choice is made. Rejected options thus create no
        // nodes, and an ambiguity inside one of them is not reported.
        const ParseStep step = ResolveStates(best->rhsTop, rule.length);
        if (step != kStepOk)
            return step;
        SemanticValue rhs[10];
        StackNode* x = best->rhsTop;
        for (int i = rule.length - 1; i >= 0; --i, x = x->pred)
            rhs[i] = x->value;
        node->value = RunAction(best->rule, rhs);
        node->resolved = true;
        return kStepOk;
    }

    // Back to one stack: the garbage of the split stays in the arena until the
    // parse ends, the live stack counts as the stack's size.
    void CompressStack()
    {
        // Without a split point, Reduce evaluates at once again. ResolveStack has to come first,
        // because that path reads node values without checking whether they are resolved.
        m_SplitPoint = nullptr;
        m_LastDeleted = nullptr;
        m_FreeNodes = nullptr;
        size_t depth = 0;
        for (StackNode* node = m_Tops[0]; node != nullptr; node = node->pred)
            ++depth;
        m_Items = depth;
    }

    void ReportSyntaxError()
    {
        // The failing state did not need a token, so there is none to name.
        if (m_Char == kEmpty)
        {
            ReportExpressionError(m_Context, "syntax error");
            return;
        }
        const int token = Translate(m_Char);
        const int state = m_Tops[0]->state;
        int expected[4];
        int count = 0;
        bool tooMany = false;
        for (int x = 0; x < kTokenCount; ++x)
        {
            if (x == kSymError || m_Tables.Action(state, x) == 0)
                continue;
            // With more than four candidates the whole list is left out rather than cut short. Two
            // INTEGER tokens in a row fail in the state after PROGRAM, which has an action for
            // $end alone, and give "syntax error, unexpected INTEGER, expecting $end".
            if (count == 4)
            {
                tooMany = true;
                break;
            }
            expected[count++] = x;
        }
        EngineString message(kMemTempAlloc);
        message.append("syntax error, unexpected ");
        message.append(kSymbolNames[token]);
        if (!tooMany)
        {
            for (int i = 0; i < count; ++i)
            {
                message.append(i == 0 ? ", expecting " : " or ");
                message.append(kSymbolNames[expected[i]]);
            }
        }
        ReportExpressionError(m_Context, message.c_str());
    }

    // The node made is a VariableNode, which is why RunAction may cast the result back down.
    ValueNode* NewVariable(const char* name)
    {
        return NewExpressionNode<VariableNode>(m_Context, name, std::strlen(name));
    }

    // Builds the value of a rule's left side, with v[i] holding the value of the i-th symbol on
    // the right. The case labels are positions in kRules plus one, so inserting or moving a rule
    // means renumbering them. Rule 1 has no case because it is never reduced.
    SemanticValue RunAction(int rule, SemanticValue* v)
    {
        SemanticValue result;
        result.node = nullptr;
        ExpressionParseContext& c = m_Context;
        switch (rule)
        {
            case 2:
            {
                ProgramNode* program = NewExpressionNode<ProgramNode>(c, v[0].list);
                // The program node now holds the list, so it is marked for the destructor to leave
                // alone.
                for (size_t i = 0; i < m_Lists.size(); ++i)
                    m_Adopted[i] = m_Adopted[i] || m_Lists[i] == v[0].list;
                c.root = program;
                result.program = program;
                break;
            }
            case 3: result.list = v[0].list; break;
            case 4:
                // The list grows in place and is handed on, so a whole program uses the one list
                // made by rule 5. A semicolon with no statement after it, rule 3, adds nothing.
                v[0].list->Append(v[2].node);
                result.list = v[0].list;
                break;
            case 5:
                result.list = ExpressionStatementList::Create(c.memoryLabel, v[0].node);
                // Recorded as soon as it is created, so that it is destroyed even if the parse
                // fails before rule 2. Both vectors have to grow together.
                m_Lists.push_back(result.list);
                m_Adopted.push_back(false);
                break;
            case 6: result.node = v[0].node; break;
            case 7: result.swizzle = NewExpressionNode<SwizzleNode>(c, v[0].token.text); break;
            case 8:
            case 9:
            case 10:
            case 11:
            {
                // Rule 8 has one argument and rule 11 four. They sit at every second position from
                // v[2], with commas between: rule 9 reads v[2] and v[4]. Unused entries stay null.
                ValueNode* arguments[4] = {};
                for (int i = 0; i <= rule - 8; ++i)
                    arguments[i] = v[2 + 2 * i].node;
                VariableNode* name = static_cast<VariableNode*>(NewVariable(v[0].token.text));
                result.node = NewExpressionNode<FunctionCallNode>(c, name, arguments[0], arguments[1], arguments[2], arguments[3]);
                break;
            }
            case 12: result.node = NewExpressionNode<ConstantNode>(c, ExpressionValue::MakeBool(v[0].token.boolValue)); break;
            case 13: result.node = NewExpressionNode<ConstantNode>(c, ExpressionValue::MakeInt(v[0].token.intValue)); break;
            case 14: result.node = NewExpressionNode<ConstantNode>(c, ExpressionValue::MakeFloat(v[0].token.floatValue)); break;
            case 15: result.node = NewVariable(v[0].token.text); break;
            case 16: result.node = NewExpressionNode<SwizzleExpressionNode>(c, v[0].node, v[1].swizzle); break;
            case 17: result.node = NewExpressionNode<BoolCastNode>(c, v[1].node); break;
            case 18: result.node = NewExpressionNode<IntCastNode>(c, v[1].node); break;
            case 19: result.node = NewExpressionNode<FloatCastNode>(c, v[1].node); break;
            case 20: case 21: case 22: case 23: case 24: case 25:
            case 26: case 27: case 28: case 29: case 30: case 31:
            {
                // In the order of rules 20 to 31 in kRules. Rule 28, the sum, takes entry 8, which
                // is kExpressionOpAdd.
                static const ExpressionOp kOps[] = {kExpressionOpAnd, kExpressionOpOr, kExpressionOpEqual, kExpressionOpNotEqual,
                    kExpressionOpLess, kExpressionOpLessEqual, kExpressionOpGreater, kExpressionOpGreaterEqual,
                    kExpressionOpAdd, kExpressionOpSubtract, kExpressionOpMultiply, kExpressionOpDivide};
                result.node = NewExpressionNode<BinaryOpNode>(c, v[0].node, v[2].node, kOps[rule - 20]);
                break;
            }
            case 32: result.node = NewExpressionNode<UnaryOpNode>(c, v[1].node, kExpressionOpNot); break;
            case 33: result.node = NewExpressionNode<UnaryOpNode>(c, v[1].node, kExpressionOpNegate); break;
            // Parentheses leave no node of their own; the shape of the tree already records the
            // grouping.
            case 34: result.node = v[1].node; break;
            case 35:
            case 36: result.node = v[0].node; break;
            case 37:
            {
                VariableNode* target = static_cast<VariableNode*>(NewVariable(v[0].token.text));
                result.node = NewExpressionNode<AssignmentNode>(c, target, v[2].node, static_cast<SwizzleNode*>(nullptr));
                break;
            }
            case 38:
            {
                VariableNode* target = static_cast<VariableNode*>(NewVariable(v[0].token.text));
                // The value is v[3] here, since the swizzle in v[1] moves the assignment sign to
                // v[2].
                result.node = NewExpressionNode<AssignmentNode>(c, target, v[3].node, v[1].swizzle);
                break;
            }
            default: break;
        }
        return result;
    }

    const ParseTables& m_Tables;
    ExpressionScanner& m_Scanner;
    ExpressionParseContext& m_Context;
    StackArena m_Arena;
    // The top node of each live stack. A null entry is a stack that died or merged during the
    // current token.
    std::vector<StackNode*> m_Tops;
    // Null while there is one stack. Otherwise it is the node below which no reduction has been
    // postponed.
    StackNode* m_SplitPoint = nullptr;
    StackNode* m_LastDeleted = nullptr;
    StackNode* m_FreeNodes = nullptr;
    // Nodes and options currently counted against kMaxStackItems. After a split, CompressStack
    // resets it to the depth of the surviving stack.
    size_t m_Items = 0;
    uint64_t m_Sequence = 0;
    // Counts the tokens shifted so far, once per token however many stacks take it.
    size_t m_Position = 0;
    int m_Char = kEmpty;
    SemanticValue m_TokenValue{};
    std::vector<ExpressionStatementList*> m_Lists;
    std::vector<bool> m_Adopted;
};
} // namespace

// Returns 0 when the text was accepted and context.root holds the program, 1 after a syntax error
// or ambiguity and 2 when memory or the item limit ran out. In the last two cases the root is null
// and a message has been reported.
int RunExpressionParser(ExpressionScanner& scanner, ExpressionParseContext& context)
{
    GlrParser parser(scanner, context);
    return parser.Run();
}

// Maps codes as the parser's Translate does, except for negative ones: they count as the end of
// the text there, but are named "$undefined" here.
const char* GetExpressionTokenName(int32_t token)
{
    if (token == 0)
        return kSymbolNames[kSymEnd];
    if (token >= kExpressionTokenFloat && token <= kExpressionTokenBoolCast + 4)
        return kSymbolNames[token - 255];
    return kSymbolNames[kSymUndefined];
}
