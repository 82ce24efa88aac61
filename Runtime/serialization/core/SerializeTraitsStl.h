#pragma once

// Transfer of the standard containers (std::vector, std::map, std::multimap,
// std::unordered_map, std::set, std::pair),
// for code that holds them. A separate header so that the engine's own headers do not
// pull in the standard containers.

#include "Runtime/serialization/core/SerializeTraits.h"

#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

template<typename First, typename Second>
struct SerializeTraits<std::pair<First, Second>>
{
    static const char* GetTypeString() { return CommonString::Pair(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    template<class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, CommonString::First());
        transfer.Transfer(data.second, CommonString::Second());
    }
};

template<typename T, typename Allocator>
struct SerializeTraits<std::vector<T, Allocator>>
{
    typedef T value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(std::vector<T, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(std::vector<T, Allocator>& data, size_t size) { data.resize(size); }
};

template<typename Key, typename Value, typename Compare, typename Allocator>
struct SerializeTraits<std::map<Key, Value, Compare, Allocator>>
{
    typedef std::pair<Key, Value> value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(std::map<Key, Value, Compare, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, 0);
    }
    static void Insert(std::map<Key, Value, Compare, Allocator>& data, value_type& element) { data.insert(element); }
};

// Equal keys all remain, each new one after those stored before it.
template<typename Key, typename Value, typename Compare, typename Allocator>
struct SerializeTraits<std::multimap<Key, Value, Compare, Allocator>>
{
    typedef std::pair<Key, Value> value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(std::multimap<Key, Value, Compare, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, 0);
    }
    static void Insert(std::multimap<Key, Value, Compare, Allocator>& data, value_type& element) { data.insert(element); }
};

// The first of equal keys read wins.
template<typename Key, typename Value, typename Hash, typename Equal, typename Allocator>
struct SerializeTraits<std::unordered_map<Key, Value, Hash, Equal, Allocator>>
{
    typedef std::pair<Key, Value> value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(std::unordered_map<Key, Value, Hash, Equal, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, 0);
    }
    static void Insert(std::unordered_map<Key, Value, Hash, Equal, Allocator>& data, value_type& element) { data.insert(element); }
};

template<typename T, typename Compare, typename Allocator>
struct SerializeTraits<std::set<T, Compare, Allocator>>
{
    typedef T value_type;
    static const char* GetTypeString() { return CommonString::Set(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(std::set<T, Compare, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, 0);
    }
    static void Insert(std::set<T, Compare, Allocator>& data, value_type& element) { data.insert(element); }
};
